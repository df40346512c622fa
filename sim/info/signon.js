'use strict';
// Sign-on of named users: "/authenticate" answers 401 until Basic credentials of a user of the
// users file come, then sets the session cookie. A login that signs on again puts its older
// sessions in conflict: their next data request gets 409 with a key, and a resend carrying that
// key with the resolution "change" takes the active role back.

const crypto = require('crypto');
const { checkPasscode } = require('../streaming/service');

const COOKIE = 'VornaKordent';
const REALM = 'Vorna Kordent';

// The last of comma-joined values: a second 409 on one request joins the new value to the old.
function lastItem(value) {
  if (value === undefined) return undefined;
  const items = String(value).split(',');
  return items[items.length - 1].trim();
}

function basicCredentials(header) {
  const m = /^Basic\s+(\S+)$/i.exec(header || '');
  if (!m) return null;
  const text = Buffer.from(m[1], 'base64').toString('utf8');
  const colon = text.indexOf(':');
  return colon < 0 ? null : { login: text.slice(0, colon), password: text.slice(colon + 1) };
}

function cookieToken(header) {
  for (const part of String(header || '').split(';')) {
    const eq = part.indexOf('=');
    if (eq > 0 && part.slice(0, eq).trim() === COOKIE) return part.slice(eq + 1).trim();
  }
  return null;
}

class SignOn {
  constructor(users) {
    this.users = users;
    this.sessions = new Map(); // token -> { token, login, state: 'active' | 'conflict', key }
    this.keyCount = 0;
  }

  newKey() {
    this.keyCount++;
    return `k${this.keyCount}-${crypto.randomBytes(4).toString('hex')}`;
  }

  // Every session of the login but `keep` is put in conflict with a new key.
  conflict(login, keep = null) {
    const hit = [];
    for (const s of this.sessions.values()) {
      if (s.login !== login || s === keep) continue;
      s.state = 'conflict';
      s.key = this.newKey();
      hit.push(s.token);
    }
    return hit;
  }

  // The answer to GET /authenticate.
  authenticate(req, { secure }) {
    const challenge = { status: 401, headers: [['WWW-Authenticate', `Basic realm="${REALM}"`]], body: Buffer.alloc(0) };
    const cred = basicCredentials(req.header('authorization'));
    if (!cred) return challenge;
    const user = this.users.find((u) => u.login === cred.login);
    if (!user || user.disabled || !checkPasscode(user, cred.password)) return challenge;
    const session = { token: crypto.randomBytes(24).toString('hex'), login: user.login, state: 'active', key: '' };
    this.conflict(user.login);
    this.sessions.set(session.token, session);
    const host = String(req.header('host') || '').replace(/:\d+$/, '').toLowerCase();
    let cookie = `${COOKIE}=${session.token}; Path=/; HttpOnly`;
    if (host.endsWith('.quellbar.test')) cookie += '; Domain=quellbar.test';
    if (secure) cookie += '; Secure';
    return { status: 200, headers: [['Set-Cookie', cookie]], body: Buffer.alloc(0) };
  }

  // { state: 'valid' | 'unknown' | 'none', session }
  sessionOf(req) {
    const token = cookieToken(req.header('cookie'));
    if (token === null) return { state: 'none', session: null };
    const session = this.sessions.get(token);
    return session ? { state: 'valid', session } : { state: 'unknown', session: null };
  }

  // null when the session may go on; otherwise the conflict key to answer 409 with.
  check(session, req) {
    if (!session || session.state !== 'conflict') return null;
    if (resolves(req, session.key)) {
      session.state = 'active';
      session.key = '';
      this.conflict(session.login, session);
      return null;
    }
    return session.key;
  }

  reset() {
    this.sessions.clear();
  }
}

function resolves(req, key) {
  return lastItem(req.header('vorna-kordent-conflict-resolution')) === 'change' && lastItem(req.header('vorna-kordent-conflict-key')) === key;
}

module.exports = { SignOn, basicCredentials, cookieToken, lastItem, resolves, COOKIE, REALM };
