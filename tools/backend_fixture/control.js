// What tests steer at run time: failure switches for /api/v1 answers and the log of the
// requests received there.
import { multipartLogText } from './multipart.js';

const BODY_MODES = ['empty', 'missingField', 'malformed', 'truncated'];
const LOG_LIMIT = 10000;

// A list of failure switches, each for the requests whose path starts with its "path" (and of
// its method, where it names one), used up after "times" requests where it is limited.
class SwitchList {
  constructor() {
    this.list = [];
  }

  clear() {
    this.list = [];
  }

  // Checks the fields every switch has, then those of its kind (check), and keeps the entry made
  // of them and of the fields of its kind (extra).
  push(request, check, extra) {
    if (typeof request?.path !== 'string' || !request.path.startsWith('/')) throw new Error('"path" must be a path starting with "/"');
    if (request.status !== undefined && !(Number.isInteger(request.status) && request.status >= 100 && request.status <= 599)) throw new Error('"status" must be an HTTP status');
    if (request.times !== undefined && !(Number.isInteger(request.times) && request.times > 0)) throw new Error('"times" must be a positive integer');
    check(request);
    const entry = {
      method: request.method?.toUpperCase(),
      path: request.path,
      status: request.status,
      close: request.close === true,
      times: request.times,
      ...extra(request),
    };
    this.list.push(entry);
    return entry;
  }

  // The first switch for this request, used up by one when it is limited.
  take(method, path) {
    const index = this.list.findIndex((s) => (!s.method || s.method === method) && path.startsWith(s.path));
    if (index < 0) return undefined;
    const entry = this.list[index];
    if (entry.times !== undefined && --entry.times === 0) this.list.splice(index, 1);
    return entry;
  }
}

export class Switches extends SwitchList {
  add(request) {
    return this.push(
      request,
      (r) => {
        if (r.body !== undefined && !BODY_MODES.includes(r.body)) throw new Error(`"body" must be one of ${BODY_MODES.join(', ')}`);
        if (r.delayMs !== undefined && !(Number.isInteger(r.delayMs) && r.delayMs >= 0)) throw new Error('"delayMs" must be a non-negative integer');
        if (r.after !== undefined && typeof r.after !== 'boolean') throw new Error('"after" must be true or false');
      },
      (r) => ({ delayMs: r.delayMs ?? 0, body: r.body, field: r.field, redirectTo: r.redirectTo, after: r.after === true }),
    );
  }
}

export class RequestLog {
  constructor() {
    this.entries = [];
  }

  clear() {
    this.entries = [];
  }

  record(req, rawBody) {
    const url = req.originalUrl;
    const q = url.indexOf('?');
    const contentType = req.headers['content-type'] ?? '';
    const body = rawBody ?? Buffer.alloc(0);
    this.entries.push({
      method: req.method,
      path: q < 0 ? url : url.slice(0, q),
      query: q < 0 ? '' : url.slice(q + 1),
      headers: { ...req.headers },
      contentType,
      body: contentType.toLowerCase().startsWith('multipart/') ? multipartLogText(body, contentType) : body.toString('utf8'),
    });
    if (this.entries.length > LOG_LIMIT) this.entries.shift();
  }
}

// Drops `field` (or the first key) from a record, or from every element of a page's content.
function dropField(json, field) {
  if (json === null || typeof json !== 'object' || Array.isArray(json)) return json;
  const drop = (record) => {
    if (record === null || typeof record !== 'object') return record;
    const copy = { ...record };
    delete copy[field ?? Object.keys(copy)[0]];
    return copy;
  };
  if (Array.isArray(json.content) && !(field && field in json)) return { ...json, content: json.content.map(drop) };
  return drop(json);
}

// The bytes of an answer after the switch's body mode.
export function applyBodyMode(mode, answer, field) {
  const text = answer.bytes ?? Buffer.from(answer.json === undefined ? '' : JSON.stringify(answer.json));
  switch (mode) {
    case 'empty':
      return Buffer.alloc(0);
    case 'malformed':
      return Buffer.from('{"content": [ this is not JSON');
    case 'truncated':
      return text.subarray(0, Math.floor(text.length / 2));
    case 'missingField':
      return answer.json === undefined ? text : Buffer.from(JSON.stringify(dropField(answer.json, field)));
    default:
      return text;
  }
}

// Switches for the identity provider's answers (idp port): a closed connection or an error
// status in place of the answer, or the provider's own JSON answer with fields replaced and its
// ID token's claims replaced (the token is signed again with the provider's key).
export class IdpSwitches extends SwitchList {
  add(request) {
    return this.push(
      request,
      (r) => {
        for (const key of ['json', 'idTokenClaims']) {
          const v = r[key];
          if (v !== undefined && (v === null || typeof v !== 'object' || Array.isArray(v))) throw new Error(`"${key}" must be a JSON object`);
        }
        if (r.delayMs !== undefined && !(Number.isInteger(r.delayMs) && r.delayMs >= 0)) throw new Error('"delayMs" must be a non-negative integer');
        if (r.html !== undefined && typeof r.html !== 'string') throw new Error('"html" must be a text');
      },
      (r) => ({ json: r.json, idTokenClaims: r.idTokenClaims, delayMs: r.delayMs ?? 0, html: r.html }),
    );
  }
}

// `changes` applied to `object`: each key replaced, a null value removes the key.
export function withFields(object, changes) {
  const out = { ...object };
  for (const [key, value] of Object.entries(changes ?? {})) {
    if (value === null) delete out[key];
    else out[key] = value;
  }
  return out;
}
