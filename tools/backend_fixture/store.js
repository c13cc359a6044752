// In-memory data of the fixture: tenants, users (with their passwords), and per tenant the
// partners, measurement series and uploaded files. reset() brings back the seeded state.
import { randomUUID } from 'node:crypto';

export const ADMIN = 'ROLE_TENANT_ADMIN';
export const USER = 'ROLE_TENANT_USER';

export const TENANTS = {
  acme: { id: 'acme', name: 'Acme Timber Ltd.' },
  globex: { id: 'globex', name: 'Globex Sawmills' },
};

// The logins a person or a test signs in with. "id" is the token's "sub".
export const SEEDED_USERS = [
  { id: 'acme-admin', email: 'admin@acme.test', password: 'admin-pass', role: ADMIN, tenantId: 'acme', firstName: 'Ada', lastName: 'Admin' },
  { id: 'acme-user', email: 'user@acme.test', password: 'user-pass', role: USER, tenantId: 'acme', firstName: 'Uli', lastName: 'User' },
  { id: 'globex-admin', email: 'admin@globex.test', password: 'globex-pass', role: ADMIN, tenantId: 'globex', firstName: 'Gina', lastName: 'Globex' },
];

function emptyTenantData() {
  return { partners: [], series: [], files: new Map() };
}

export class Store {
  constructor() {
    this.reset();
  }

  reset() {
    this.users = SEEDED_USERS.map((u) => ({ ...u, active: true }));
    this.data = Object.fromEntries(Object.keys(TENANTS).map((t) => [t, emptyTenantData()]));
    const acme = this.data.acme;
    acme.partners.push(
      { id: 'partner-1', ownerId: 'acme-user', number: '1001', name: 'Forest Builders', type: 'CUSTOMER', uId: 'ATU12345678', street: 'Hauptstraße 1', zip: '1010', city: 'Wien', country: 'AT' },
      { id: 'partner-2', ownerId: 'acme-admin', number: '2001', name: 'Northern Logs', type: 'SUPPLIER', city: 'Oslo', country: 'NO' },
    );
    acme.series.push({
      id: 'series-1',
      name: 'Warehouse oak boards',
      userId: 'acme-user',
      createdOn: '2024-03-05T07:08:09.010Z',
      measurements: [
        {
          id: 'measurement-1', deviceSerialNumber: '12345', sensor: 'Pin', calibration: 'Oak',
          startDateTime: '2024-03-05T07:00:00.000Z', endDateTime: '2024-03-05T07:05:00.000Z',
          additionalData: 'Stack A', partnerId: 'partner-1', partnerName: 'Forest Builders',
          logs: [
            { id: 'log-1', logNr: 1, timestamp: '2024-03-05T07:00:00.000Z', humidity: 12.5, humidityUnit: '%', temperature: 21.3, temperatureUnit: '°C' },
            { id: 'log-2', logNr: 2, timestamp: '2024-03-05T07:05:00.000Z', humidity: 12.1, humidityUnit: '%', temperature: 21.4, temperatureUnit: '°C' },
          ],
        },
      ],
    });
  }

  tenant(tenantId) {
    return this.data[tenantId];
  }

  tenantName(tenantId) {
    return TENANTS[tenantId]?.name ?? tenantId;
  }

  userById(id) {
    return this.users.find((u) => u.id === id);
  }

  userByEmail(email) {
    const wanted = String(email ?? '').toLowerCase();
    return this.users.find((u) => u.email.toLowerCase() === wanted);
  }

  usersOfTenant(tenantId) {
    return this.users.filter((u) => u.tenantId === tenantId);
  }

  // The wire form of a user of the tenant.
  userRecord(u) {
    return { id: u.id, active: u.active, email: u.email, role: u.role, tenantId: u.tenantId, tenantName: this.tenantName(u.tenantId) };
  }

  profileRecord(u) {
    return {
      id: u.id,
      email: u.email,
      firstName: u.firstName ?? '',
      lastName: u.lastName ?? '',
      roleDefinitions: [{ tenantId: u.tenantId, userRole: u.role, authority: u.role }],
    };
  }

  partnerRecord(p) {
    const owner = this.userById(p.ownerId);
    const record = { id: p.id, user: owner ? this.userRecord(owner) : undefined };
    for (const key of ['number', 'name', 'type', 'uId', 'street', 'zip', 'city', 'country']) {
      if (p[key] !== undefined) record[key] = p[key];
    }
    return record;
  }

  static seriesRecord(s) {
    return { id: s.id, name: s.name, userId: s.userId, createdOn: s.createdOn };
  }

  addUser({ email, role, tenantId, firstName = '', lastName = '' }) {
    const user = { id: randomUUID(), email, password: undefined, role, tenantId, firstName, lastName, active: true };
    this.users.push(user);
    return user;
  }

  removeUser(id) {
    this.users = this.users.filter((u) => u.id !== id);
  }

  // Generated records for paging tests; series get distinct creation times one minute apart,
  // later ones newer, so the newest-first sort is visible.
  seed({ tenant, partners = 0, users = 0, series = 0, measurementsPerSeries = 1, logsPerMeasurement = 1 }) {
    const data = this.tenant(tenant);
    if (!data) throw new Error(`unknown tenant "${tenant}"`);
    const owner = this.usersOfTenant(tenant)[0];
    for (let i = 0; i < users; i++) {
      this.addUser({ email: `generated-${this.users.length + 1}@${tenant}.test`, role: USER, tenantId: tenant });
    }
    for (let i = 0; i < partners; i++) {
      const n = data.partners.length + 1;
      data.partners.push({ id: randomUUID(), ownerId: owner.id, number: `${n}`, name: `Generated partner ${n}`, type: n % 2 ? 'CUSTOMER' : 'SUPPLIER' });
    }
    const base = Date.UTC(2025, 0, 1);
    for (let i = 0; i < series; i++) {
      const n = data.series.length + 1;
      const start = new Date(base + n * 60000).toISOString();
      const measurements = [];
      for (let m = 0; m < measurementsPerSeries; m++) {
        const logs = [];
        for (let l = 0; l < logsPerMeasurement; l++) {
          logs.push({ id: randomUUID(), logNr: l + 1, timestamp: start, humidity: 10 + (l % 10), humidityUnit: '%', temperature: 20.5, temperatureUnit: '°C' });
        }
        measurements.push({ id: randomUUID(), deviceSerialNumber: '12345', sensor: 'Pin', calibration: 'Spruce', startDateTime: start, endDateTime: start, logs });
      }
      data.series.push({ id: randomUUID(), name: `Generated series ${n}`, userId: owner.id, createdOn: start, measurements });
    }
    return { users: this.usersOfTenant(tenant).length, partners: data.partners.length, series: data.series.length };
  }
}
