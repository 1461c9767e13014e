// Exclusion rules for shot. A rule is one leading character that picks its
// kind ("=" whole desktop id, "~" id fragment, "@" whole application name,
// "!" exception) followed by its pattern; the helper silently ignores a
// rule it cannot use, so a mistyped rule would let the application it was
// meant to hide into the picture. The builders here only make rules that
// can match, and checkRule() refuses a hand-written rule that never can.

'use strict';

// The helper compares a "~" pattern with the lower-cased desktop id after
// dropping these from the id (not from the pattern).
const SEPARATORS = /[.\-_ ]/g;
const KINDS = new Set(['=', '~', '@', '!']);

// The helper takes the rule's first user-perceived character as its kind:
// a pattern that starts with a combining mark (or a joiner) would fuse with
// the leading character and turn the rule into no rule.
const graphemes = new Intl.Segmenter('en', { granularity: 'grapheme' });
function leading(text) {
  for (const { segment } of graphemes.segment(text)) return segment;
  return '';
}

function make(kind, pattern, what) {
  if (typeof pattern !== 'string' || pattern === '') {
    throw new TypeError(`${what} must be a non-empty string`);
  }
  const rule = kind + pattern;
  if (leading(rule) !== kind) {
    throw new TypeError(`${what} ${JSON.stringify(pattern)} starts with a character that ` +
                        `joins the rule's leading "${kind}"`);
  }
  return rule;
}

const rules = {
  // Hides the application whose desktop id is `id` (any case).
  id: (id) => make('=', id, 'a desktop id'),

  // Hides every application whose desktop id contains `fragment`, both
  // compared in lower case without full stops, hyphens, low lines and
  // spaces: idContaining('photo-editor') hides org.example.PhotoEditor and
  // org.example.photo_editor alike.
  idContaining: (fragment) => {
    if (typeof fragment !== 'string') throw new TypeError('an id fragment must be a string');
    const compact = fragment.toLowerCase().replace(SEPARATORS, '');
    if (compact === '') {
      throw new TypeError(`the id fragment ${JSON.stringify(fragment)} has nothing but separators`);
    }
    return make('~', compact, 'an id fragment');
  },

  // Hides the application whose name is `name` (whole name, any case).
  name: (name) => make('@', name, 'an application name'),

  // Keeps the application whose desktop id is `id` in the picture, whatever
  // the other rules say. The helper compares exceptions with the lower-cased
  // id as written, so the rule is written in lower case.
  except: (id) => make('!', typeof id === 'string' ? id.toLowerCase() : id, 'a desktop id'),
};

// Throws a TypeError for a rule that can never take effect: no kind
// character, an empty or separator-holding fragment, an exception with
// upper-case letters. Such a rule is almost surely a mistake that would
// leave the application in the picture.
function checkRule(rule) {
  if (typeof rule !== 'string') throw new TypeError('an exclusion rule must be a string');
  const kind = leading(rule);
  const pattern = rule.slice(kind.length);
  const why =
    !KINDS.has(kind) ? 'it does not start with "=", "~", "@" or "!"'
    : kind === '~' && pattern === '' ? 'an empty fragment matches nothing'
    : kind === '~' && /[.\-_ ]/.test(pattern)
      ? 'ids are compared without separators; use rules.idContaining()'
    : kind === '!' && pattern !== pattern.toLowerCase()
      ? 'exceptions are compared in lower case; use rules.except()'
    : null;
  if (why) throw new TypeError(`exclusion rule ${JSON.stringify(rule)} never applies: ${why}`);
  return rule;
}

const SHOT_MODES = Object.freeze(['main', 'all', 'window']);

module.exports = { rules, checkRule, SHOT_MODES };
