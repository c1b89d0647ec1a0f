// Every link, frame, script, style sheet and image of the pages the walk passes must lead to
// something: the pages of each step are read for the addresses they name (also those inside
// HTML comments, which a later edit may bring back to life), and the last step fetches each
// page address once. A program address is only looked up in the site's cgi-bin: following
// the upload page's delete links would delete the depositor's files.
'use strict';
const fs = require('fs');
const path = require('path');
const { check } = require('./walk-support');

// The addresses a frame names, with what names them, resolved against the frame's address.
async function frameReferences(frame) {
    return frame.evaluate(() => {
        const found = [];
        const add = (raw, what) => {
            if (!raw) return;
            try {
                found.push({ url: new URL(raw, document.baseURI).href, what });
            } catch {
                found.push({ url: raw, what: `${what} (not an address)` });
            }
        };
        const attributes = [['a', 'href'], ['area', 'href'], ['link', 'href'], ['script', 'src'],
                            ['img', 'src'], ['frame', 'src'], ['iframe', 'src']];
        for (const [tag, attr] of attributes)
            for (const e of document.querySelectorAll(`${tag}[${attr}]`)) add(e.getAttribute(attr), `<${tag} ${attr}>`);
        const walker = document.createTreeWalker(document, NodeFilter.SHOW_COMMENT);
        for (let c = walker.nextNode(); c; c = walker.nextNode())
            for (const m of c.data.matchAll(/\b(?:src|href)\s*=\s*["']([^"']+)["']/gi)) add(m[1], 'a commented-out element');
        return found;
    }).catch(() => []);
}

// Notes the addresses of every frame now on the page, each with the first page naming it.
async function collect(ctx, stepName) {
    ctx.references = ctx.references || new Map();
    for (const frame of ctx.page.frames()) {
        const where = `${frame.url()} (${stepName})`;
        for (const { url, what } of await frameReferences(frame))
            if (!ctx.references.has(url)) ctx.references.set(url, `${what} on ${where}`);
    }
}

// Why an address leads nowhere, or null.
async function missing(ctx, address) {
    let url;
    try {
        url = new URL(address);
    } catch {
        return 'not an address';
    }
    if (!['http:', 'https:'].includes(url.protocol)) return null; // javascript:, mailto:
    if (url.origin !== new URL(ctx.base).origin) return null;     // the world outside the site
    const program = /^\/cgi-bin\/qarn-velk\/([^/]+)$/.exec(url.pathname);
    if (program) {
        try {
            fs.accessSync(path.join(ctx.site, 'cgi-bin/qarn-velk', program[1]), fs.constants.X_OK);
            return null;
        } catch {
            return 'no such program';
        }
    }
    const r = await ctx.page.request.get(url.toString(), { maxRedirects: 5 });
    return r.status() === 200 ? null : `answered ${r.status()}`;
}

const steps = [
    {
        name: 'every address the pages name leads somewhere',
        needs: [],
        async run(ctx) {
            check(ctx.references && ctx.references.size > 0, 'the walk collected no addresses');
            const seen = new Set();
            const broken = [];
            for (const [address, where] of ctx.references) {
                const key = address.replace(/#.*$/, '');
                if (seen.has(key)) continue;
                seen.add(key);
                const why = await missing(ctx, key);
                if (why) broken.push(`${key}: ${why} (${where})`);
            }
            check(broken.length === 0, `addresses that lead nowhere:\n${broken.join('\n')}`);
        },
    },
];

module.exports = { collect, steps };
