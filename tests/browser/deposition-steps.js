'use strict';
module.exports = { steps: [] };
