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
// to ask the browser for afterwards. The request is sent again from the interception, so
// this serves only posts without files.
async function readOnTheWay(page, pattern, action) {
    let seen;
    const answered = new Promise((resolve, reject) => {
        seen = async (route) => {
            try {
                // The interception holds a post's form fields but not the bytes of its files.
                check(!/; filename="[^"]/.test(route.request().postData() || ''),
                      `${route.request().url()} posts a file: read its answer with answerTo`);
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

// Runs action and returns the status and text of the first answer to a request matching
// pattern, as the browser itself sent the request and received the answer. A post that
// carries a file must go this way: an intercepted request holds its form fields but not the
// file's bytes, so sending it again from the interception would post an empty file.
async function answerTo(page, pattern, action) {
    const [response] = await Promise.all([
        page.waitForResponse((r) => pattern(new URL(r.url())), { timeout: 60000 }),
        action(),
    ]);
    return { status: response.status(), body: await response.text() };
}

module.exports = { check, cgiUrl, readOnTheWay, answerTo };
