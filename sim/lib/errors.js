'use strict';
// A control call that cannot be done: answered with 400 and its message.
class ControlError extends Error {}

module.exports = { ControlError };
