'use strict';
// What every control call shares: the error answered with 400, and the forms of a switch.

class ControlError extends Error {}

function flag(value) {
  return value === true || value === 1 || value === '1' || value === 'true' || value === 'on';
}

module.exports = { ControlError, flag };
