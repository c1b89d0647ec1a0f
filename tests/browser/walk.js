// Walks the served deposition site in headless Chromium as a depositor does: each step of
// the table opens a page, checks what it shows, keeps a screenshot and fails on any script
// error the page logs. The later steps of a whole deposition (deposition-steps.js) run
// while the programs they need are in the site's cgi-bin; the first missing one stops them.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const { chromium } = require('playwright-core');
const { check, cgiUrl, readOnTheWay } = require('./walk-support');
const deposition = require('./deposition-steps');
const links = require('./link-check');

function options(argv) {
    const o = {};
    for (let i = 2; i + 1 < argv.length; i += 2) o[argv[i].replace(/^--/, '')] = argv[i + 1];
    for (const k of ['base', 'site', 'out', 'chromium', 'testdata'])
        if (!o[k]) throw new Error(`walk.js: --${k} is missing`);
    return o;
}

// The pages every site has, whichever deposition programs are built.
const staticPages = [
    { url: '/qarn-velk/tutorial.html' },
    { url: '/qarn-velk/conversion-tools.html' },
    { url: '/qarn-velk/shift-help.html' },
    { url: '/qarn-velk/explain_immutable.html' },
    { url: '/upload-instructions.shtml' },
];

// The start page comes after the static pages: the session is started from it.
const steps = [
    ...staticPages.map((p) => ({
        name: `static page ${p.url.split('/').pop()}`,
        needs: [],
        async run(ctx) {
            const r = await ctx.page.goto(`${ctx.base}${p.url}`);
            check(r.status() === 200, `${p.url} answered ${r.status()}`);
            check((await ctx.page.content()).length > 100, `${p.url} is empty`);
        },
    })),
    {
        name: 'start page',
        needs: [],
        async run(ctx) {
            const r = await ctx.page.goto(`${ctx.base}/qarn-velk/index.html`);
            check(r.status() === 200, `start page answered ${r.status()}`);
            check((await ctx.page.textContent('h1')).includes('deposit biomolecular NMR data'), 'start page heading');
            check(await ctx.page.isVisible('input[type=submit][value="Start a new deposition"]'), 'start button');
        },
    },
    {
        name: 'start a session',
        needs: ['sorbane'],
        async run(ctx) {
            if (ctx.page.url() !== `${ctx.base}/qarn-velk/index.html`) await ctx.page.goto(`${ctx.base}/qarn-velk/index.html`);
            // The frameset sorbane refreshes to is opened once, by the frameset step after the
            // pages below that need only the session: the refresh is stopped here.
            let stopRefresh;
            const refreshStopped = new Promise((resolve) => {
                stopRefresh = (route) => route.abort('aborted').finally(resolve);
            });
            const ovinrod = (u) => u.pathname.endsWith('/ovinrod');
            await ctx.page.route(ovinrod, stopRefresh, { times: 1 });
            try {
                // sorbane's page refreshes on at once, after which the browser no longer holds
                // its body: the answer is read on its way to the page instead.
                const answer = await readOnTheWay(ctx.page, (u) => u.pathname.endsWith('/sorbane'),
                    () => ctx.page.click('input[type=submit][value="Start a new deposition"]'));
                check(answer.status === 200, `sorbane answered ${answer.status}`);
                const body = answer.body;
                const refresh = /content="0; URL=([^"]*)"/.exec(body);
                check(refresh, `no refresh in sorbane's answer:\n${body.slice(0, 400)}`);
                const next = new URL(refresh[1].replace(/&amp;/g, '&'), ctx.base);
                check(next.pathname.endsWith('/ovinrod'), `sorbane refreshes to ${next.pathname}`);
                ctx.ufid = next.searchParams.get('ufid');
                check(ctx.ufid && /^[A-Za-z0-9._-]+$/.test(ctx.ufid), `session id ${ctx.ufid}`);
                check(fs.existsSync(path.join(ctx.site, 'velk/sessions/qarn-velk', ctx.ufid, 'StateObj.odb')),
                      'the session folder has no state file');
                ctx.refreshUrl = next.toString();
                let timer;
                await Promise.race([refreshStopped, new Promise((resolve, reject) => {
                    timer = setTimeout(() => reject(new Error("sorbane's page did not refresh on")), 30000);
                })]).finally(() => clearTimeout(timer));
            } finally {
                await ctx.page.unroute(ovinrod, stopRefresh);
            }
            await ctx.page.waitForLoadState('load');
        },
    },
    {
        name: 'help',
        needs: ['yarrock'],
        async run(ctx) {
            const r = await ctx.page.goto(cgiUrl(ctx, 'yarrock', { ufid: ctx.ufid }));
            check(r.status() === 200, `yarrock answered ${r.status()}`);
            const html = await ctx.page.content();
            check(html.includes(`sorbane?ufid=${encodeURIComponent(ctx.ufid)}`), 'help page links the restart');
        },
    },
    {
        name: 'help frame file',
        needs: ['yarrock'],
        async run(ctx) {
            const r = await ctx.page.goto(`${ctx.base}/qarn-velk/tmp/${encodeURIComponent(ctx.ufid)}/item-list.html`);
            check(r.status() === 200, `the help frame file answered ${r.status()}`);
        },
    },
    {
        name: 'item description',
        needs: ['fennory'],
        async run(ctx) {
            const r = await ctx.page.goto(cgiUrl(ctx, 'fennory', { ufid: ctx.ufid, itemid: '_Contact_person.Given_name' }));
            check(r.status() === 200, `fennory answered ${r.status()}`);
            check((await ctx.page.textContent('body')).trim().length > 0, 'empty item description');
        },
    },
    {
        name: 'item description of an unknown item',
        needs: ['fennory'],
        async run(ctx) {
            const r = await ctx.page.goto(cgiUrl(ctx, 'fennory', { ufid: ctx.ufid, itemid: "_X.<script>alert('a')</script>" }));
            check(r.status() === 200, `fennory answered ${r.status()}`);
            check((await ctx.page.$('script')) === null, 'the item name came back as markup');
        },
    },
    {
        name: 'live data: upload progress',
        needs: ['bixomer'],
        async run(ctx) {
            const r = await ctx.page.goto(cgiUrl(ctx, 'bixomer', { queryType: 'progress_bar', ufid: ctx.ufid }));
            check(r.status() === 200, `bixomer answered ${r.status()}`);
            check((await r.text()).startsWith('<?xml'), 'the progress answer is no XML');
        },
    },
    {
        name: 'live data: contact look-up',
        needs: ['bixomer'],
        async run(ctx) {
            const r = await ctx.page.goto(cgiUrl(ctx, 'bixomer',
                { queryType: 'contact_email', ufid: ctx.ufid, arg1: 'nobody@example.org' }));
            check(r.status() === 200, `bixomer answered ${r.status()}`);
            check((await r.text()).includes('<?xml'), 'the contact answer is no XML');
        },
    },
];

function present(ctx, program) {
    try {
        fs.accessSync(path.join(ctx.site, 'cgi-bin/qarn-velk', program), fs.constants.X_OK);
        return true;
    } catch {
        return false;
    }
}

// Whole pages, with a text field's caret left as it is: hiding it costs a style change in
// every frame and a redraw for each screenshot.
const shotOptions = { fullPage: true, caret: 'initial' };

// VELK_BROWSER_FULL_WALK=1 also runs the steps marked fullWalkOnly.
const fullWalk = process.env.VELK_BROWSER_FULL_WALK === '1';

async function main() {
    const o = options(process.argv);
    const started = Date.now();
    const loadAtStart = os.loadavg()[0];
    const browser = await chromium.launch({
        executablePath: o.chromium,
        headless: true,
        args: ['--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'],
    });
    const page = await browser.newPage({ viewport: { width: 1200, height: 900 } });
    const ctx = { page, base: o.base, site: o.site, testdata: o.testdata, stopped: [], acceptDialogs: false, dialogs: [] };
    const errors = [];
    page.on('pageerror', (e) => errors.push(`script error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(`console error: ${m.text()}`); });
    // Confirmations are answered as the step says (continue accepts); others are dismissed.
    // What each asked is kept for the steps to read.
    page.on('dialog', (d) => {
        ctx.dialogs.push(d.message());
        (ctx.acceptDialogs ? d.accept() : d.dismiss()).catch(() => {});
    });
    // The program a page refreshes to may not be built yet: such requests stop here instead
    // of ending on the server's "not found" page.
    await page.route('**/cgi-bin/qarn-velk/*', (route) => {
        const program = new URL(route.request().url()).pathname.split('/').pop();
        if (route.request().isNavigationRequest() && !present(ctx, program) && !ctx.allowMissing) {
            ctx.stopped.push(program);
            return route.abort('aborted');
        }
        return route.continue();
    });

    const results = [];
    let n = 0;
    let failed = false;
    let chainMissing = null;
    const tables = [...steps.map((s) => ['site', s]), ...deposition.steps.map((s) => ['deposition', s]),
                    ...links.steps.map((s) => ['links', s])];
    for (const [table, step] of tables) {
        // Steps that meet a fault of the system not mended yet stay in the table but run only
        // in the full walk, so that the walk still shows how far the rest goes.
        if (step.fullWalkOnly && !fullWalk) {
            results.push({ table, name: step.name, result: `skipped (full walk only: ${step.fullWalkOnly})` });
            continue;
        }
        const missing = step.needs.filter((p) => !present(ctx, p));
        // The deposition steps build on each other: after the first one that cannot run,
        // none of the rest can.
        if (table === 'deposition' && chainMissing) missing.push(...chainMissing.filter((p) => !missing.includes(p)));
        if (missing.length > 0 || failed) {
            if (table === 'deposition' && !chainMissing) chainMissing = missing;
            results.push({ table, name: step.name, result: failed ? 'not run' : `skipped (needs ${missing.join(', ')})` });
            continue;
        }
        const prefix = String(++n).padStart(2, '0');
        const shot = path.join(o.out, `${prefix}-${step.name.replace(/[^A-Za-z0-9]+/g, '-')}.png`);
        // A step that passes through a page before the one it ends on keeps that page too.
        ctx.shot = (label) => page.screenshot({ path: path.join(o.out, `${prefix}a-${label}.png`), ...shotOptions });
        const t0 = Date.now();
        errors.length = 0;
        try {
            await step.run(ctx);
            await page.waitForLoadState('load');
            await links.collect(ctx, step.name);
            const t1 = Date.now();
            await page.screenshot({ path: shot, ...shotOptions });
            check(errors.length === 0, errors.join('\n'));
            results.push({ table, name: step.name, result: `passed (${Date.now() - t0} ms, screenshot ${Date.now() - t1} ms)` });
        } catch (e) {
            failed = true;
            await page.screenshot({ path: shot, ...shotOptions }).catch(() => {});
            results.push({ table, name: step.name, result: `FAILED: ${e.message}` });
        }
    }
    await browser.close();

    const lines = results.map((r) => `${r.table.padEnd(10)} ${r.name.padEnd(48)} ${r.result}`);
    if (ctx.stopped.length) lines.push(`pages that refresh to programs not built: ${[...new Set(ctx.stopped)].join(', ')}`);
    lines.push(`screenshots in ${o.out}; walk took ${((Date.now() - started) / 1000).toFixed(1)} s`
               + ` (load average ${loadAtStart.toFixed(1)} at the start, ${os.loadavg()[0].toFixed(1)} at the end)`);
    const passed = results.filter((r) => r.result.startsWith('passed')).length;
    const skipped = results.filter((r) => r.result.startsWith('skipped')).length;
    lines.push(`browser steps: ${passed} passed, ${failed ? 1 : 0} failed, ${skipped} skipped`
               + (fullWalk ? ' (full walk)' : ''));
    // Kept beside the screenshots: which steps ran, and why the others did not.
    fs.writeFileSync(path.join(o.out, 'steps.txt'), lines.join('\n') + '\n');
    console.log(lines.join('\n'));
    process.exit(failed ? 1 : 0);
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
