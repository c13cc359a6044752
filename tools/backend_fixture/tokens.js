// The provider's signing key (made fresh at every start), the check of bearer tokens against
// its public key set, and tokens minted with the same key for tests that need no browser.
import { randomUUID } from 'node:crypto';
import { createLocalJWKSet, exportJWK, generateKeyPair, jwtVerify, SignJWT } from 'jose';

// The one resource the access tokens are for; its audience is checked by the REST service.
export const API_RESOURCE = 'urn:trovix:api';
export const API_SCOPE = 'profile email';
export const CLIENT_ID = 'trovix-app';

export const DEFAULT_LIFETIMES = { accessToken: 300, idToken: 300, refreshToken: 1800 };

export async function makeSigningKeys() {
  const { privateKey, publicKey } = await generateKeyPair('RS256', { extractable: true });
  const kid = randomUUID();
  const privateJwk = { ...(await exportJWK(privateKey)), kid, alg: 'RS256', use: 'sig' };
  const publicJwk = { ...(await exportJWK(publicKey)), kid, alg: 'RS256', use: 'sig' };
  return {
    kid,
    privateKey,
    providerJwks: { keys: [privateJwk] },
    verifyKeys: createLocalJWKSet({ keys: [publicJwk] }),
  };
}

export class Tokens {
  constructor(keys, issuer) {
    this.keys = keys;
    this.issuer = issuer;
  }

  // The claims of a valid access token; throws for a missing, forged, expired or foreign one.
  async verify(token) {
    const { payload } = await jwtVerify(token, this.keys.verifyKeys, {
      issuer: this.issuer,
      audience: API_RESOURCE,
      typ: 'at+jwt',
      algorithms: ['RS256'],
    });
    if (typeof payload.sub !== 'string') throw new Error('token without "sub"');
    return payload;
  }

  // An access token like the provider issues after a sign-in (same claims, same key).
  async mint(sub, expiresIn) {
    const now = Math.floor(Date.now() / 1000);
    const token = await new SignJWT({ client_id: CLIENT_ID, scope: API_SCOPE })
      .setProtectedHeader({ alg: 'RS256', typ: 'at+jwt', kid: this.keys.kid })
      .setIssuer(this.issuer)
      .setSubject(sub)
      .setAudience(API_RESOURCE)
      .setJti(randomUUID())
      .setIssuedAt(now)
      .setExpirationTime(now + expiresIn)
      .sign(this.keys.privateKey);
    return token;
  }
}
