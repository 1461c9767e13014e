'use strict';

// The one error type the client rejects with. `code` tells the cases apart
// without parsing messages:
//   ESPAWN     the helper program could not be started
//   EEXITED    the helper process ended while this request was in flight
//   ETIMEDOUT  no reply within the request's time limit (the process is killed)
//   EPROTOCOL  the process wrote a line that is not a reply object
//   EREPLY     the reply string does not have the shape the command promises
//   ECLOSED    the client was closed before the request could be sent
//   EVERSION   the program's major version is not the one this client drives
class HelperError extends Error {
  constructor(code, message, details = {}) {
    super(message);
    this.name = 'HelperError';
    this.code = code;
    Object.assign(this, details);
  }
}

module.exports = { HelperError };
