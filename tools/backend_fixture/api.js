// The REST service under /api/v1 and the control endpoints under /__fixture on the api port.
import { randomUUID } from 'node:crypto';
import express from 'express';
import { applyBodyMode } from './control.js';
import { parseMultipart } from './multipart.js';
import { HttpError, pageOf, parseSort, sortItems } from './paging.js';
import { ADMIN, USER } from './store.js';

// Kinds of request-body fields; a trailing "?" marks an optional field, null counts as absent.
const KINDS = {
  text: (v) => typeof v === 'string',
  int: (v) => Number.isInteger(v),
  real: (v) => typeof v === 'number' || v === 'NaN' || v === 'INF' || v === '-INF',
  bool: (v) => typeof v === 'boolean',
  date: (v) => typeof v === 'string' && /^\d{4}-\d\d-\d\dT/.test(v) && !Number.isNaN(Date.parse(v)),
  partnerType: (v) => v === 'CUSTOMER' || v === 'SUPPLIER',
  role: (v) => v === ADMIN || v === USER,
};

const LOG_REQUEST = {
  logNr: 'int', humidity: 'real', humidityUnit: 'text', temperature: 'real', temperatureUnit: 'text',
  timestamp: 'date?', bulk: 'real?', bulkUnit: 'text?', atro: 'real?', atroUnit: 'text?',
};
const MEASUREMENT_REQUEST = {
  deviceSerialNumber: 'text', sensor: 'text', calibration: 'text', startDateTime: 'date', endDateTime: 'date',
  measurementLogs: [LOG_REQUEST], additionalData: 'text?', type: 'text?', partnerId: 'text?', imageId: 'text?',
};
const SCHEMAS = {
  MeasurementSeriesCreateRequest: { name: 'text', measurements: [MEASUREMENT_REQUEST] },
  PartnerCreateRequest: {
    number: 'text', name: 'text', type: 'partnerType', userId: 'text', uId: 'text?', street: 'text?', zip: 'text?', city: 'text?', country: 'text?',
  },
  PartnerUpdateRequest: {
    number: 'text?', name: 'text?', type: 'partnerType?', uId: 'text?', street: 'text?', zip: 'text?', city: 'text?', country: 'text?',
  },
  UserCreateRequest: { tenantId: 'text', email: 'text', role: 'role' },
  UserUpdateRequest: { tenantId: 'text', role: 'role?', active: 'bool?' },
};
const PARTNER_FIELDS = ['number', 'name', 'type', 'uId', 'street', 'zip', 'city', 'country'];

// The value with nulls removed, checked against the schema; throws a 400 naming the field.
function checked(value, schema, where) {
  if (value === null || typeof value !== 'object' || Array.isArray(value)) throw new HttpError(400, `${where} must be a JSON object`);
  const out = {};
  for (const [key, kind] of Object.entries(schema)) {
    const v = value[key];
    if (Array.isArray(kind)) {
      if (v === undefined || v === null) throw new HttpError(400, `${where}: missing field "${key}"`);
      if (!Array.isArray(v)) throw new HttpError(400, `${where}: "${key}" must be an array`);
      out[key] = v.map((element, i) => checked(element, kind[0], `${where}.${key}[${i}]`));
      continue;
    }
    const optional = kind.endsWith('?');
    const base = optional ? kind.slice(0, -1) : kind;
    if (v === undefined || v === null) {
      if (!optional) throw new HttpError(400, `${where}: missing field "${key}"`);
      continue;
    }
    if (!KINDS[base](v)) throw new HttpError(400, `${where}: "${key}" has a wrong value`);
    out[key] = v;
  }
  return out;
}

function jsonBody(req, schemaName) {
  let value;
  try {
    value = JSON.parse(req.rawBody?.toString('utf8') ?? '');
  } catch {
    throw new HttpError(400, 'the body is not JSON');
  }
  return checked(value, SCHEMAS[schemaName], schemaName);
}

// Copies the keys that are set, in the given order (absent ones are left out, never null).
function pick(source, keys) {
  const out = {};
  for (const k of keys) if (source[k] !== undefined) out[k] = source[k];
  return out;
}

const errorJson = (status, message) => ({ status, error: message ?? `HTTP ${status}`, timestamp: new Date().toISOString() });

export function createApiApp({ store, tokens, switches, idpSwitches, requestLog, idpRequestLog, lifetimes, resetAll }) {
  const app = express();
  app.disable('x-powered-by');
  app.set('etag', false);

  // ---- control endpoints for tests ----
  const control = express.Router();
  control.use(express.json({ type: () => true, strict: false }));
  const ok = (res, value = { ok: true }) => res.json(value);
  control.post('/reset', (req, res) => { resetAll(); ok(res); });
  control.post('/switch', (req, res) => ok(res, switches.add(req.body ?? {})));
  control.post('/switch/clear', (req, res) => { switches.clear(); ok(res); });
  control.post('/idp-switch', (req, res) => ok(res, idpSwitches.add(req.body ?? {})));
  control.post('/idp-switch/clear', (req, res) => { idpSwitches.clear(); ok(res); });
  control.get('/requests', (req, res) => res.json(requestLog.entries));
  control.post('/requests/clear', (req, res) => { requestLog.clear(); ok(res); });
  control.get('/idp-requests', (req, res) => res.json(idpRequestLog.entries));
  control.post('/idp-requests/clear', (req, res) => { idpRequestLog.clear(); ok(res); });
  control.post('/token', async (req, res) => {
    const user = store.userByEmail(req.body?.login) ?? store.userById(req.body?.sub);
    if (!user) throw new Error(`no user "${req.body?.login ?? req.body?.sub}"`);
    const expiresIn = Number.isInteger(req.body?.expiresIn) ? req.body.expiresIn : lifetimes.accessToken;
    ok(res, { access_token: await tokens.mint(user.id, expiresIn), expires_in: expiresIn, sub: user.id });
  });
  control.post('/lifetimes', (req, res) => {
    for (const key of Object.keys(lifetimes)) {
      const v = req.body?.[key];
      if (v === undefined) continue;
      if (!Number.isInteger(v) || v < 1) throw new Error(`"${key}" must be a positive number of seconds`);
      lifetimes[key] = v;
    }
    ok(res, lifetimes);
  });
  control.post('/seed', (req, res) => ok(res, store.seed(req.body ?? {})));
  // Changes a user's role or active flag behind the application's back (a demoted administrator).
  control.post('/user', (req, res) => {
    const user = store.userByEmail(req.body?.login) ?? store.userById(req.body?.sub);
    if (!user) throw new Error(`no user "${req.body?.login ?? req.body?.sub}"`);
    const { role, active } = req.body;
    if (role !== undefined && role !== ADMIN && role !== USER) throw new Error(`"role" must be ${ADMIN} or ${USER}`);
    if (active !== undefined && typeof active !== 'boolean') throw new Error('"active" must be true or false');
    if (role !== undefined) user.role = role;
    if (active !== undefined) user.active = active;
    ok(res, store.userRecord(user));
  });
  control.use((err, req, res, _next) => res.status(400).json({ error: err.message }));
  app.use('/__fixture', control);

  // ---- the REST service ----
  app.use('/api/v1', express.raw({ type: () => true, limit: '200mb' }), (req, res, next) => {
    req.rawBody = Buffer.isBuffer(req.body) ? req.body : undefined;
    requestLog.record(req, req.rawBody);
    const sw = switches.take(req.method, req.originalUrl.split('?')[0]);
    res.locals.switch = sw;
    // An "after" switch lets the operation run and changes only how its answer goes out.
    if (sw?.after) return next();
    const act = () => {
      if (!sw) return next();
      if (sw.close) return req.socket.destroy();
      if (sw.redirectTo) return res.status(sw.status >= 300 && sw.status < 400 ? sw.status : 302).set('Location', sw.redirectTo).end();
      if (sw.status !== undefined && (sw.status < 200 || sw.status > 299)) return deliver(res, { status: sw.status, json: errorJson(sw.status) });
      return next();
    };
    if (sw?.delayMs) setTimeout(act, sw.delayMs);
    else act();
  });

  // Sends an answer, through the body mode and 2xx status of a switch that matched.
  function deliver(res, answer) {
    const sw = res.locals.switch;
    if (sw?.after && (sw.delayMs || sw.close)) {
      // The operation is done (a series created, a user removed); its answer is delayed or lost.
      const send = () => (sw.close ? res.socket?.destroy() : sendAnswer(res, sw, answer));
      if (sw.delayMs) setTimeout(send, sw.delayMs);
      else send();
      return undefined;
    }
    return sendAnswer(res, sw, answer);
  }

  function sendAnswer(res, sw, answer) {
    // After the operation, a status outside 2xx stands for a proxy's answer that took the
    // backend's place (502, 503, 504): the work is done, the caller hears only the error.
    if (sw?.after && sw.status !== undefined && (sw.status < 200 || sw.status > 299)) {
      answer = { status: sw.status, json: errorJson(sw.status) };
      sw = { ...sw, body: undefined };
    }
    let status = answer.status ?? 200;
    if (sw?.status >= 200 && sw.status <= 299) status = sw.status;
    const bytes = sw?.body ? applyBodyMode(sw.body, answer, sw.field) : (answer.bytes ?? (answer.json === undefined ? undefined : Buffer.from(JSON.stringify(answer.json))));
    res.status(status);
    if (bytes === undefined) return res.end();
    res.set('Content-Type', answer.contentType ?? 'application/json');
    return res.end(bytes);
  }

  async function caller(req) {
    const header = req.headers.authorization ?? '';
    const match = /^Bearer\s+(\S+)$/i.exec(header);
    if (!match) throw new HttpError(401, 'a bearer token is needed');
    let claims;
    try {
      claims = await tokens.verify(match[1]);
    } catch (e) {
      throw new HttpError(401, `the bearer token is not valid: ${e.code ?? e.message}`);
    }
    const user = store.userById(claims.sub);
    if (!user || !user.active) throw new HttpError(401, 'the token\'s user is unknown or inactive');
    return user;
  }

  // Registers one operation: the handler gets (req, user, tenant data) and answers
  // {status, json} or {status, bytes, contentType}.
  const api = express.Router();
  function op(method, path, handler, { admin = false } = {}) {
    api[method](path, async (req, res) => {
      try {
        const user = await caller(req);
        if (admin && user.role !== ADMIN) throw new HttpError(403, 'this needs the tenant administrator role');
        deliver(res, await handler(req, user, store.tenant(user.tenantId)));
      } catch (e) {
        const status = e instanceof HttpError ? e.status : 500;
        if (status === 401) res.set('WWW-Authenticate', 'Bearer error="invalid_token"');
        deliver(res, { status, json: errorJson(status, e.message) });
      }
    });
  }
  const find = (list, id, what) => {
    const item = list.find((x) => x.id === id);
    if (!item) throw new HttpError(404, `no ${what} "${id}"`);
    return item;
  };
  const partnerRecord = (p, tenantId) => {
    const record = store.partnerRecord(p);
    // A partner whose owner was deleted still carries a complete user.
    record.user ??= { id: p.ownerId, active: false, email: '', role: USER, tenantId, tenantName: store.tenantName(tenantId) };
    return record;
  };

  // Users of the tenant.
  op('get', '/app-users', (req, user) => {
    const users = sortItems(store.usersOfTenant(user.tenantId).map((u) => store.userRecord(u)), parseSort(req.query.sort, ['email', 'id']));
    return { json: pageOf(users, req.query, req.query.sort !== undefined) };
  }, { admin: true });
  op('post', '/app-users', (req, user) => {
    const body = jsonBody(req, 'UserCreateRequest');
    if (body.tenantId !== user.tenantId) throw new HttpError(403, 'users can only be added to the own tenant');
    if (store.userByEmail(body.email)) throw new HttpError(409, `a user "${body.email}" exists already`);
    return { status: 201, json: store.userRecord(store.addUser(body)) };
  }, { admin: true });
  op('patch', '/app-users/:id', (req, user) => {
    const body = jsonBody(req, 'UserUpdateRequest');
    if (body.tenantId !== user.tenantId) throw new HttpError(403, 'users of another tenant cannot be changed');
    const target = find(store.usersOfTenant(user.tenantId), req.params.id, 'user');
    if (body.role !== undefined) target.role = body.role;
    if (body.active !== undefined) target.active = body.active;
    return { json: store.userRecord(target) };
  }, { admin: true });
  op('delete', '/app-users/:id', (req, user) => {
    store.removeUser(find(store.usersOfTenant(user.tenantId), req.params.id, 'user').id);
    return { status: 204 };
  }, { admin: true });

  // Measurement series.
  op('get', '/measurement-series', (req, user, data) => {
    const sort = parseSort(req.query.sort, ['createdOn', 'name', 'id']);
    const series = sortItems(data.series.map((s) => ({ id: s.id, name: s.name, userId: s.userId, createdOn: s.createdOn })), sort);
    return { json: pageOf(series, req.query, sort.length > 0) };
  });
  op('post', '/measurement-series', (req, user, data) => {
    const body = jsonBody(req, 'MeasurementSeriesCreateRequest');
    const measurements = body.measurements.map((m) => {
      const partner = m.partnerId === undefined ? undefined : find(data.partners, m.partnerId, 'partner');
      if (m.imageId !== undefined && !data.files.has(m.imageId)) throw new HttpError(400, `no file "${m.imageId}"`);
      return {
        id: randomUUID(),
        ...pick(m, ['deviceSerialNumber', 'sensor', 'calibration', 'startDateTime', 'endDateTime', 'additionalData', 'type', 'partnerId']),
        ...(partner ? { partnerName: partner.name } : {}),
        ...(m.imageId !== undefined ? { fileId: m.imageId } : {}),
        logs: m.measurementLogs.map((l) => ({ id: randomUUID(), ...pick(l, ['logNr', 'timestamp', 'humidity', 'humidityUnit', 'temperature', 'temperatureUnit', 'bulk', 'bulkUnit', 'atro', 'atroUnit']) })),
      };
    });
    const series = { id: randomUUID(), name: body.name, userId: user.id, createdOn: new Date().toISOString(), measurements };
    data.series.push(series);
    return { status: 201, json: { id: series.id, name: series.name, userId: series.userId, createdOn: series.createdOn } };
  });
  op('delete', '/measurement-series/:id', (req, user, data) => {
    const series = find(data.series, req.params.id, 'measurement series');
    data.series.splice(data.series.indexOf(series), 1);
    return { status: 204 };
  });
  op('get', '/measurement-series/:id/measurements', (req, user, data) => {
    const series = find(data.series, req.params.id, 'measurement series');
    return { json: pageOf(series.measurements, req.query, false) };
  });

  // Partners.
  op('get', '/partners', (req, user, data) => {
    const sort = parseSort(req.query.sort, ['name', 'number', 'id']);
    const partners = sortItems(data.partners, sort).map((p) => partnerRecord(p, user.tenantId));
    return { json: pageOf(partners, req.query, sort.length > 0) };
  });
  op('post', '/partners', (req, user, data) => {
    const body = jsonBody(req, 'PartnerCreateRequest');
    if (!store.usersOfTenant(user.tenantId).some((u) => u.id === body.userId)) throw new HttpError(400, `no user "${body.userId}" in this tenant`);
    const partner = { id: randomUUID(), ownerId: body.userId, ...pick(body, PARTNER_FIELDS) };
    data.partners.push(partner);
    return { status: 201, json: partnerRecord(partner, user.tenantId) };
  });
  op('patch', '/partners/:id', (req, user, data) => {
    const body = jsonBody(req, 'PartnerUpdateRequest');
    const partner = find(data.partners, req.params.id, 'partner');
    Object.assign(partner, pick(body, PARTNER_FIELDS));
    return { json: partnerRecord(partner, user.tenantId) };
  });
  op('delete', '/partners/:id', (req, user, data) => {
    data.partners.splice(data.partners.indexOf(find(data.partners, req.params.id, 'partner')), 1);
    return { status: 204 };
  });

  // Files: the upload keeps the bytes and their content type; the image download serves them.
  op('post', '/files', (req, user, data) => {
    const parsed = parseMultipart(req.rawBody, req.headers['content-type']);
    const part = parsed?.parts.find((p) => p.name === 'file');
    if (!part) throw new HttpError(400, 'a multipart form with the part "file" is needed');
    const fileName = part.filename || 'upload';
    const dot = fileName.lastIndexOf('.');
    const file = {
      id: randomUUID(), fileName, fileExtension: dot < 0 ? '' : fileName.slice(dot + 1),
      contentType: part.contentType ?? 'application/octet-stream', bytes: Buffer.from(part.data),
    };
    data.files.set(file.id, file);
    return { status: 201, json: { id: file.id, fileName: file.fileName, fileExtension: file.fileExtension } };
  });
  op('get', '/files/image/:id', (req, user, data) => {
    const file = data.files.get(req.params.id);
    if (!file) throw new HttpError(404, `no file "${req.params.id}"`);
    return { bytes: file.bytes, contentType: file.contentType };
  });

  // The signed-in user's own profile.
  op('get', '/user-profile', (req, user) => ({ json: store.profileRecord(user) }));
  op('delete', '/user-profile', (req, user) => {
    store.removeUser(user.id);
    return { status: 204 };
  });

  api.use((req, res) => deliver(res, { status: 404, json: errorJson(404, `no operation ${req.method} ${req.path}`) }));
  app.use('/api/v1', api);
  app.use((req, res) => res.status(404).json(errorJson(404, 'not found')));
  return app;
}
