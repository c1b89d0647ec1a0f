// Small helpers the browser walk's step tables share: a check that fails the step with a
// message, the address of a CGI program with its request values percent-encoded, and the
// answer of a request read before its page navigates on.
'use strict';

function check(condition, message) {
    if (!condition) throw new Error(message);
}

function cgiUrl(ctx, program, values) {
    const query = new URLSearchParams(values).toString();
    return `${ctx.base}/cgi-bin/qarn-velk/${program}${query ? '?' + query : ''}`;
}

// Runs action and returns the status and text of the first answer to a request matching
// pattern, read as it passes to the page: a page that refreshes on at once leaves no body
// to ask the browser for afterwards.
async function readOnTheWay(page, pattern, action) {
    let seen;
    const answered = new Promise((resolve, reject) => {
        seen = async (route) => {
            try {
                const response = await route.fetch();
                const body = await response.text();
                resolve({ status: response.status(), body });
                await route.fulfill({ response, body });
            } catch (e) {
                reject(e);
                await route.abort().catch(() => {});
            }
        };
    });
    await page.route(pattern, seen, { times: 1 });
    try {
        await action();
        return await answered;
    } finally {
        await page.unroute(pattern, seen);
    }
}

module.exports = { check, cgiUrl, readOnTheWay };
