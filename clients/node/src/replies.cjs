// Turns each command's reply string into its typed result. The co-process
// reply line carries the reply as a JSON string; most replies are JSON texts
// themselves and are parsed a second time here.

'use strict';
const { HelperError } = require('./errors.cjs');

function fail(command, reply, why) {
  return new HelperError('EREPLY', `${command}: ${why}`, { command, reply });
}

function parsed(command, reply) {
  try {
    return JSON.parse(reply);
  } catch {
    throw fail(command, reply, reply === '' ? 'empty reply' : 'reply is not JSON');
  }
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function object(command, reply, check) {
  const value = parsed(command, reply);
  if (!isObject(value) || !check(value)) throw fail(command, reply, 'unexpected reply shape');
  return value;
}

function array(command, reply, check) {
  const value = parsed(command, reply);
  if (!Array.isArray(value) || !value.every(check)) {
    throw fail(command, reply, 'unexpected reply shape');
  }
  return value;
}

const isString = (v) => typeof v === 'string';
const isBoolean = (v) => typeof v === 'boolean';
const isStatus = (v) => v === null || typeof v === 'boolean';
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

const FRONTMOST_STRINGS = ['app', 'bundle', 'title', 'typed', 'field', 'focus', 'url'];
const FRONTMOST_BOOLEANS = ['secure', 'toolong', 'locked', 'asleep'];
const isWindow = (w) => isObject(w) && isString(w.app) && isString(w.bundle) && isString(w.title);

const replies = {
  frontmost: (reply) =>
    object('frontmost', reply, (v) =>
      FRONTMOST_STRINGS.every((k) => isString(v[k])) &&
      FRONTMOST_BOOLEANS.every((k) => isBoolean(v[k])) &&
      Number.isInteger(v.wid) &&
      Array.isArray(v.wins) && v.wins.every(isWindow)),

  shot: (reply) => array('shot', reply, isString),

  pack: (reply) =>
    object('pack', reply, (v) =>
      isString(v.error) || (Number.isInteger(v.frames) && Number.isInteger(v.width) &&
                            Number.isInteger(v.height))),

  unpack: (reply) => object('unpack', reply, (v) => isBoolean(v.ok)),

  calendar: (reply) =>
    array('calendar', reply, (e) =>
      isObject(e) && isString(e.title) && isNumber(e.start) && isNumber(e.end) &&
      isString(e.cal) && isBoolean(e.allday)),

  perm: (reply) =>
    object('perm', reply, (v) =>
      isBoolean(v.screen) && isBoolean(v.ax) && isStatus(v.calendar) && isStatus(v.mic) &&
      isStatus(v.speech)),

  reqscreen: (reply) => object('reqscreen', reply, (v) => isBoolean(v.screen)),

  reqax: (reply) => object('reqax', reply, (v) => isBoolean(v.ax)),

  // Seconds since the last input, written as a plain decimal or in
  // exponent form for tiny values; both read back exactly with Number().
  idle: (reply) => {
    const seconds = reply.trim() === '' ? NaN : Number(reply);
    if (!Number.isFinite(seconds)) throw fail('idle', reply, 'reply is not a number');
    return seconds;
  },
};

module.exports = { replies };
