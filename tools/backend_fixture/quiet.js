// Imported first by main.js: oidc-provider prints notices with console.info, but stdout belongs
// to the READY line; and two warnings that do not apply to a local test provider are dropped
// (it runs on Node.js 20 and keeps its state in memory on purpose; the token endpoint's body is
// read before it for the fixture's request log).
const expected = ['Unsupported runtime', 'a quick start development-only in-memory adapter', 'already parsed request body'];
const warn = console.warn.bind(console);
console.warn = (...args) => {
  if (typeof args[0] === 'string' && expected.some((text) => args[0].includes(text))) return;
  warn(...args);
};
console.info = (...args) => console.error(...args);
