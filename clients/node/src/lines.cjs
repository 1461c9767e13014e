// Splits a stream of text chunks into complete lines. The helper ends every
// reply with a line feed; a chunk may end in the middle of a line.

'use strict';
class LineSplitter {
  #pending = '';

  // Returns the complete lines in `chunk` (without their line feeds) and
  // keeps the unfinished tail for the next call.
  push(chunk) {
    const parts = (this.#pending + chunk).split('\n');
    this.#pending = parts.pop();
    return parts;
  }

  // Whatever arrived after the last line feed.
  rest() {
    const rest = this.#pending;
    this.#pending = '';
    return rest;
  }
}

module.exports = { LineSplitter };
