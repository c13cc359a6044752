// The OpenID Connect provider (oidc-provider) under /realms/prod-trovix, with a login page of
// our own that checks the seeded users' real passwords.
import { randomBytes } from 'node:crypto';
import express from 'express';
import { decodeJwt, decodeProtectedHeader, SignJWT } from 'jose';
import Provider, { errors } from 'oidc-provider';
import { withFields } from './control.js';
import { API_RESOURCE, API_SCOPE, CLIENT_ID } from './tokens.js';

export const REALM_PATH = '/realms/prod-trovix';
const APP_REDIRECTS = ['http://localhost:4200/', 'http://127.0.0.1:4200/'];

const escapeHtml = (s) => String(s ?? '').replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function page(title, body) {
  return `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>${escapeHtml(title)}</title>
<meta name="viewport" content="width=device-width, initial-scale=1">
<style>
body { font-family: sans-serif; max-width: 24em; margin: 4em auto; padding: 0 1em; color: #222; }
label { display: block; margin-top: 1em; }
input { width: 100%; box-sizing: border-box; padding: .4em; font-size: 1em; }
button { margin-top: 1.5em; padding: .5em 1.5em; font-size: 1em; }
.error { color: #b00020; }
.hint { color: #666; font-size: .9em; }
</style></head>
<body>
${body}
</body>
</html>`;
}

function loginPage(uid, login, error) {
  return page('Sign in – Trovix local test provider', `<h1>Trovix local test provider</h1>
<p class="hint">A local sign-in for development and tests. Use one of the logins printed by the fixture.</p>
${error ? `<p class="error">${escapeHtml(error)}</p>` : ''}
<form method="post" action="${REALM_PATH}/interaction/${escapeHtml(uid)}/login" autocomplete="off">
<label>E-mail<input name="login" type="text" value="${escapeHtml(login)}" autofocus required></label>
<label>Password<input name="password" type="password" required></label>
<button type="submit">Sign in</button>
</form>
<form method="post" action="${REALM_PATH}/interaction/${escapeHtml(uid)}/abort">
<button type="submit" name="cancel" value="yes">Cancel</button>
</form>`);
}

export function createProvider({ issuer, keys, store, lifetimes }) {
  const configuration = {
    clients: [{
      client_id: CLIENT_ID,
      token_endpoint_auth_method: 'none',
      redirect_uris: APP_REDIRECTS,
      post_logout_redirect_uris: APP_REDIRECTS,
      grant_types: ['authorization_code', 'refresh_token'],
      response_types: ['code'],
    }],
    jwks: keys.providerJwks,
    cookies: { keys: [randomBytes(32).toString('hex')] },
    scopes: ['openid', 'profile', 'email', 'offline_access'],
    claims: {
      openid: ['sub'],
      profile: ['name', 'given_name', 'family_name', 'preferred_username'],
      email: ['email', 'email_verified'],
    },
    conformIdTokenClaims: false,
    pkce: { required: () => true },
    features: {
      devInteractions: { enabled: false },
      // Access tokens are JWTs for the one REST resource, also when the app names no resource.
      resourceIndicators: {
        enabled: true,
        defaultResource: () => API_RESOURCE,
        useGrantedResource: () => true,
        getResourceServerInfo: (ctx, indicator) => {
          if (indicator !== API_RESOURCE) throw new errors.InvalidTarget();
          return { scope: API_SCOPE, audience: API_RESOURCE, accessTokenFormat: 'jwt' };
        },
      },
      // Revoking a refresh token revokes its whole grant.
      revocation: {
        enabled: true,
        allowedPolicy: (ctx, client, token) => token.clientId === client.clientId,
      },
      rpInitiatedLogout: {
        enabled: true,
        logoutSource: (ctx, form) => {
          ctx.body = page('Sign out – Trovix local test provider', `<h1>Sign out</h1>${form}
<p>Sign out of the Trovix local test provider?</p><button form="op.logoutForm" name="logout" value="yes">Sign out</button>`);
        },
        postLogoutSuccessSource: (ctx) => {
          ctx.body = page('Signed out – Trovix local test provider', '<h1>Signed out</h1><p>You can close this window.</p>');
        },
      },
    },
    // The app asks for no "offline_access"; it gets a refresh token all the same.
    issueRefreshToken: (ctx, client) => client.grantTypeAllowed('refresh_token'),
    ttl: {
      AccessToken: () => lifetimes.accessToken,
      IdToken: () => lifetimes.idToken,
      RefreshToken: () => lifetimes.refreshToken,
      AuthorizationCode: 60,
      Interaction: 3600,
      Session: 14 * 24 * 3600,
      Grant: 14 * 24 * 3600,
    },
    interactions: { url: (ctx, interaction) => `${REALM_PATH}/interaction/${interaction.uid}` },
    findAccount: (ctx, sub) => {
      const user = store.userById(sub);
      if (!user) return undefined;
      return {
        accountId: user.id,
        claims: () => ({
          sub: user.id,
          email: user.email,
          email_verified: true,
          name: `${user.firstName} ${user.lastName}`.trim(),
          given_name: user.firstName,
          family_name: user.lastName,
          preferred_username: user.email,
        }),
      };
    },
    renderError: (ctx, out) => {
      ctx.type = 'html';
      ctx.body = page('Error – Trovix local test provider', `<h1>Sign-in error</h1>
<p class="error">${escapeHtml(out.error)}${out.error_description ? `: ${escapeHtml(out.error_description)}` : ''}</p>`);
    },
  };
  return new Provider(issuer, configuration);
}

// The grant the app's client gets at once after a correct login (there is no consent page).
async function approve(provider, details) {
  const { params, session, grantId } = details;
  const grant = grantId ? await provider.Grant.find(grantId) : new provider.Grant({ accountId: session.accountId, clientId: params.client_id });
  const requested = String(params.scope ?? '').split(' ').filter(Boolean);
  grant.addOIDCScope(requested.join(' '));
  grant.addResourceScope(API_RESOURCE, requested.filter((s) => API_SCOPE.split(' ').includes(s)).join(' '));
  return grant.save();
}

// The provider's JSON answer after a switch: fields replaced, and the ID token's claims
// replaced and signed again with the provider's key.
async function switchedAnswer(sw, bytes, keys) {
  let json;
  try {
    json = JSON.parse(bytes.toString('utf8'));
  } catch {
    return bytes;
  }
  if (json === null || typeof json !== 'object' || Array.isArray(json)) return bytes;
  json = withFields(json, sw.json);
  if (sw.idTokenClaims && typeof json.id_token === 'string') {
    const header = decodeProtectedHeader(json.id_token);
    const claims = withFields(decodeJwt(json.id_token), sw.idTokenClaims);
    json.id_token = await new SignJWT(claims).setProtectedHeader(header).sign(keys.privateKey);
  }
  return Buffer.from(JSON.stringify(json));
}

// Applies the identity provider switches: a closed connection, an error answer, or the
// provider's own answer changed on its way out.
function idpSwitchMiddleware(idpSwitches, keys) {
  return (req, res, next) => {
    const sw = idpSwitches.take(req.method, req.path);
    if (!sw) return next();
    if (sw.delayMs) {
      setTimeout(() => applyIdpSwitch(sw, keys, req, res, next), sw.delayMs);
      return undefined;
    }
    return applyIdpSwitch(sw, keys, req, res, next);
  };
}

function applyIdpSwitch(sw, keys, req, res, next) {
  if (sw.close) return req.socket.destroy();
  // A page in place of the provider's answer (a captive portal, a proxy's error page).
  if (sw.html !== undefined) {
    return res.status(sw.status ?? 200).type('html').send(sw.html);
  }
  if (sw.status !== undefined && (sw.status < 200 || sw.status > 299)) {
    return res.status(sw.status).json(sw.json ?? { error: 'temporarily_unavailable', error_description: 'answer switched by the fixture' });
  }
  // Only a delay: the provider's own answer, unchanged.
  if (sw.status === undefined && sw.json === undefined && sw.idTokenClaims === undefined) return next();
  const chunks = [];
  const end = res.end.bind(res);
  res.write = (chunk, encoding) => {
    if (chunk) chunks.push(Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, typeof encoding === 'string' ? encoding : 'utf8'));
    return true;
  };
  res.end = (chunk, encoding) => {
    if (chunk && typeof chunk !== 'function') chunks.push(Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, typeof encoding === 'string' ? encoding : 'utf8'));
    switchedAnswer(sw, Buffer.concat(chunks), keys).then((out) => {
      if (!res.headersSent) {
        res.setHeader('content-length', out.length);
        if (sw.status !== undefined) res.statusCode = sw.status;
      }
      end(out);
    }, () => end(Buffer.concat(chunks)));
    return res;
  };
  return next();
}

// The app on the idp port: login interaction, the provider itself, and the header echo.
export function createIdpApp(provider, store, { idpSwitches, idpRequestLog, keys }) {
  const app = express();
  app.disable('x-powered-by');
  const form = express.urlencoded({ extended: false });

  app.all('/__fixture/echo', (req, res) => res.json({ headers: req.headers }));
  // The log of the provider's requests. The bodies of the token and revocation endpoints are
  // read here (oidc-provider takes a body read before it), the others are logged without body.
  app.use(`${REALM_PATH}/token`, express.raw({ type: 'application/x-www-form-urlencoded', limit: '56kb' }));
  app.use((req, res, next) => {
    idpRequestLog.record(req, Buffer.isBuffer(req.body) ? req.body : undefined);
    next();
  });
  app.use(idpSwitchMiddleware(idpSwitches, keys));

  app.get(`${REALM_PATH}/interaction/:uid`, async (req, res, next) => {
    try {
      const details = await provider.interactionDetails(req, res);
      if (details.prompt.name === 'login') {
        res.type('html').send(loginPage(details.uid, details.params.login_hint));
        return;
      }
      const grantId = await approve(provider, details);
      await provider.interactionFinished(req, res, { consent: { grantId } }, { mergeWithLastSubmission: true });
    } catch (e) {
      next(e);
    }
  });

  app.post(`${REALM_PATH}/interaction/:uid/login`, form, async (req, res, next) => {
    try {
      const details = await provider.interactionDetails(req, res);
      const login = String(req.body?.login ?? '');
      const user = store.userByEmail(login);
      if (!user || user.password === undefined || user.password !== String(req.body?.password ?? '') || !user.active) {
        res.status(200).type('html').send(loginPage(details.uid, login, 'Wrong e-mail or password.'));
        return;
      }
      details.session = { accountId: user.id };
      const grantId = await approve(provider, { ...details, grantId: undefined });
      await provider.interactionFinished(req, res, { login: { accountId: user.id }, consent: { grantId } }, { mergeWithLastSubmission: false });
    } catch (e) {
      next(e);
    }
  });

  // "Cancel" on the login page: the user refuses, the application gets "access_denied".
  app.post(`${REALM_PATH}/interaction/:uid/abort`, form, async (req, res, next) => {
    try {
      await provider.interactionFinished(req, res, {
        error: 'access_denied',
        error_description: 'End-User aborted interaction',
      }, { mergeWithLastSubmission: false });
    } catch (e) {
      next(e);
    }
  });

  app.use(REALM_PATH, provider.callback());
  app.use((err, req, res, _next) => {
    res.status(err.statusCode ?? 400).type('html').send(page('Error – Trovix local test provider', `<h1>Sign-in error</h1><p class="error">${escapeHtml(err.message)}</p>`));
  });
  return app;
}
