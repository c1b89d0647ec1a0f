// Small helpers the browser walk's step tables share: a check that fails the step with a
// message, and the address of a CGI program with its request values percent-encoded.
'use strict';

function check(condition, message) {
    if (!condition) throw new Error(message);
}

function cgiUrl(ctx, program, values) {
    const query = new URLSearchParams(values).toString();
    return `${ctx.base}/cgi-bin/qarn-velk/${program}${query ? '?' + query : ''}`;
}

module.exports = { check, cgiUrl };
