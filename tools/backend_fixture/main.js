#!/usr/bin/env node
// Local backend for Trovix tests and the demo: the REST service on the api port and an OpenID
// Connect provider on the idp port, both on 127.0.0.1 only.
//
//   node tools/backend_fixture/main.js [--api-port N] [--idp-port N] [--host 127.0.0.1]
//                                      [--public-host localhost] [--stop-on-stdin-close]
//
// The first stdout line is "READY " and a JSON object with the api, idp and issuer URLs.
import './quiet.js';
import http from 'node:http';
import { parseArgs } from 'node:util';
import { createApiApp } from './api.js';
import { IdpSwitches, RequestLog, Switches } from './control.js';
import { createIdpApp, createProvider, REALM_PATH } from './provider.js';
import { SEEDED_USERS, Store } from './store.js';
import { DEFAULT_LIFETIMES, makeSigningKeys, Tokens } from './tokens.js';

function fail(message) {
  console.error(`backend_fixture: ${message}`);
  process.exit(1);
}

const { values: options } = parseArgs({
  options: {
    'api-port': { type: 'string', default: '8080' },
    'idp-port': { type: 'string', default: '8180' },
    host: { type: 'string', default: '127.0.0.1' },
    'public-host': { type: 'string' },
    'stop-on-stdin-close': { type: 'boolean', default: false },
  },
});

const port = (name) => {
  const n = Number(options[name]);
  if (!Number.isInteger(n) || n < 0 || n > 65535) fail(`--${name} must be a port number`);
  return n;
};
const host = options.host;
if (!/^127\.\d+\.\d+\.\d+$/.test(host) && host !== '::1') fail('--host must be a loopback address; the fixture is for this machine only');
const publicHost = options['public-host'] ?? host;
if (!['localhost', '127.0.0.1', '::1'].includes(publicHost) && !/^127\.\d+\.\d+\.\d+$/.test(publicHost)) fail('--public-host must name this machine (localhost or a loopback address)');

function listen(server, wanted) {
  return new Promise((resolve) => {
    server.once('error', (e) => fail(`cannot listen on ${host}:${wanted}: ${e.message}`));
    server.listen(wanted, host, () => resolve(server.address().port));
  });
}

const apiServer = http.createServer();
const idpServer = http.createServer();
const apiPort = await listen(apiServer, port('api-port'));
const idpPort = await listen(idpServer, port('idp-port'));
const urlHost = publicHost.includes(':') ? `[${publicHost}]` : publicHost;
const api = `http://${urlHost}:${apiPort}`;
const idp = `http://${urlHost}:${idpPort}`;
const issuer = `${idp}${REALM_PATH}`;

const store = new Store();
const lifetimes = { ...DEFAULT_LIFETIMES };
const switches = new Switches();
const idpSwitches = new IdpSwitches();
const requestLog = new RequestLog();
const idpRequestLog = new RequestLog();
const keys = await makeSigningKeys();
const tokens = new Tokens(keys, issuer);
const resetAll = () => {
  store.reset();
  switches.clear();
  idpSwitches.clear();
  requestLog.clear();
  idpRequestLog.clear();
  Object.assign(lifetimes, DEFAULT_LIFETIMES);
};

const provider = createProvider({ issuer, keys, store, lifetimes });
apiServer.on('request', createApiApp({ store, tokens, switches, idpSwitches, requestLog, idpRequestLog, lifetimes, resetAll }));
idpServer.on('request', createIdpApp(provider, store, { idpSwitches, idpRequestLog, keys }));

process.stdout.write(`READY ${JSON.stringify({ api, idp, issuer })}\n`);
process.stdout.write(`Trovix backend fixture\n  REST service:      ${api}/api/v1\n  identity provider: ${issuer}\n  seeded logins:\n`);
for (const u of SEEDED_USERS) {
  process.stdout.write(`    ${u.email.padEnd(20)} password ${u.password.padEnd(12)} tenant ${u.tenantId.padEnd(7)} ${u.role}\n`);
}
process.stdout.write('  Stop with Ctrl+C.\n');

function stop() {
  for (const server of [apiServer, idpServer]) {
    server.close();
    server.closeAllConnections();
  }
  process.exit(0);
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);
if (options['stop-on-stdin-close']) {
  process.stdin.on('end', stop);
  process.stdin.on('error', stop);
  process.stdin.resume();
}
