'use strict';
// Selectors of SUBSCRIBE and REQUEST: NAME='value' terms joined by "and"; a quote inside a value
// is written twice.

class SelectorError extends Error {}

// Returns [[name, value], ...] in the order written.
function parseSelector(text) {
  const terms = [];
  const s = String(text ?? '');
  let i = 0;
  const skipBlanks = () => {
    while (i < s.length && /\s/.test(s[i])) i++;
  };
  skipBlanks();
  if (i === s.length) return terms;
  for (;;) {
    skipBlanks();
    const nameStart = i;
    while (i < s.length && /[A-Za-z0-9_]/.test(s[i])) i++;
    const name = s.slice(nameStart, i);
    if (!name) throw new SelectorError(`Bad selector "${s}": name expected at ${nameStart + 1}`);
    skipBlanks();
    if (s[i] !== '=') throw new SelectorError(`Bad selector "${s}": "=" expected after ${name}`);
    i++;
    skipBlanks();
    if (s[i] !== "'") throw new SelectorError(`Bad selector "${s}": quoted value expected for ${name}`);
    i++;
    let value = '';
    for (;;) {
      if (i >= s.length) throw new SelectorError(`Bad selector "${s}": unterminated value of ${name}`);
      if (s[i] === "'") {
        if (s[i + 1] === "'") {
          value += "'";
          i += 2;
          continue;
        }
        i++;
        break;
      }
      value += s[i++];
    }
    if (terms.some(([n]) => n.toUpperCase() === name.toUpperCase())) {
      throw new SelectorError(`Bad selector "${s}": ${name} given twice`);
    }
    terms.push([name, value]);
    skipBlanks();
    if (i === s.length) return terms;
    const word = s.slice(i, i + 3);
    if (word.toLowerCase() !== 'and' || !/\s/.test(s[i + 3] ?? '')) {
      throw new SelectorError(`Bad selector "${s}": "and" expected at ${i + 1}`);
    }
    i += 3;
  }
}

// Checks the terms against a source's parameters and fills in defaults.
// Returns an object keyed by the parameter names as the source declares them.
function bindParams(source, terms) {
  const values = {};
  for (const [name, value] of terms) {
    const param = source.params.find((p) => p.name.toUpperCase() === name.toUpperCase());
    if (!param) throw new SelectorError(`Unknown parameter "${name}" of "${source.name}"`);
    if (param.type === 'INTEGER' && !/^-?\d+$/.test(value)) {
      throw new SelectorError(`Parameter "${param.name}" must be an integer, not "${value}"`);
    }
    values[param.name] = value;
  }
  for (const p of source.params) {
    if (values[p.name] !== undefined) continue;
    if (p.default !== undefined && p.default !== '') values[p.name] = p.default;
    else if (!p.optional) throw new SelectorError(`Missing required parameter "${p.name}"`);
  }
  return values;
}

module.exports = { parseSelector, bindParams, SelectorError };
