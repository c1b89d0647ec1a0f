// The steps of a whole deposition after the session has started: the frameset, the
// category list, every group form (a replicable group with two iterations), a bad value
// and its message, the upload of an NMR-STAR entry with its progress (asked first, as it
// replaces the forms filled before, then reported), continue and its question, forms of the
// uploaded entry saved untouched, the label check that keeps a sample's name, the lists beside
// free-text fields, the deposit page's list of what is still open (a finding's link followed
// and its form saved) and its confirmation,
// deposit, and the codes, archive files and mails the deposition leaves; then a copy of the
// deposited session, typed over, its file uploaded again keeping its data, continued and
// deposited under a code of its own. Each step names the programs it needs; the walk runs the
// steps while those are built.
'use strict';
const fs = require('fs');
const path = require('path');
const { check, cgiUrl, readOnTheWay, answerTo } = require('./walk-support');

// The groups of the demonstration view whose forms are filled (the upload group has its
// own program), and the group whose second iteration is made. These are the groups the
// category list offers before the deposition is continued past the upload.
const formGroups = [
    'entry_information', 'contact_persons', 'entry_citation', 'software', 'entity', 'natural_source',
    'experimental_source', 'assembly', 'chem_comp', 'chem_shift_reference', 'sample', 'sample_conditions',
    'nmr_spectrometers', 'experiments', 'assigned_chemical_shifts', 'coupling_constants',
];
const replicableGroup = 'sample';
// Group forms that meet a fault of the system not mended yet: they run only in the full walk.
const knownFaults = {};
const badValueGroup = 'sample_conditions';
const cellField = /^_R\d+_C\d+_T\d+$/;
// The items that name a frame: its framecode, or a spectrometer's name.
const frameNameItem = /(\.Sf_framecode|^_NMR_spectrometer_view\.Name)$/;
// Forms of the uploaded entry saved as they are drawn: the reference rows the entry brings
// and the experiments' sample labels, which tie to another table.
const untouchedGroups = ['chem_shift_reference', 'experiments'];

const common = (ctx) => ({ ufid: ctx.ufid, context: 'deposit-en' });
const groupForm = (ctx, group) => cgiUrl(ctx, 'grenwick', { action: 'new', grpid: group, rowid: '0', ...common(ctx) });

// The lists beside free-text fields of the uploaded entry, by group form: each is opened by
// its "v" button and by a click into its text field, an entry is picked each time, and the
// save stores the last pick. Lists marked keep end with the entry's own value, as their
// other entries would change what the later steps see (the entry's kind, an experiment's
// sample).
const choiceLists = [
    { group: 'entry_information', items: [{ item: '_Entry.Type', keep: true },
                                          { item: '_Entry.Experimental_method_subtype', keep: true }] },
    { group: 'sample', items: [{ item: '_Sample.Type' }, { item: '_Sample.Solvent_system' },
                               { item: '_Sample_component.Isotopic_labeling' }] },
    { group: 'experiments', items: [{ item: '_Experiment.Sample_label', keep: true },
                                    { item: '_Experiment.Sample_condition_list_label' },
                                    { item: '_Experiment.NMR_spectrometer_label' }] },
];

// The question "CONTINUE DEPOSITION" asks before it freezes the uploaded files.
const continueQuestion =
    "Once the 'CONTINUE DEPOSITION' button is pressed, you will be unable to modify or delete the files you " +
    "have uploaded so far for this session.\n\nFrom this point onward if you select 'OK', the only way to " +
    "change these files will be to abandon this session and start a new one from scratch.\n\n(It will still " +
    "be possible to add more NMR data files to the upload after selecting 'OK', but it will not be possible " +
    "to alter the ones you have now.)\n\nAre you sure you want to continue?\n";

// Items whose value the system works out itself when the form is saved, so that what the
// walk types there does not come back: a depositor leaves them alone.
const derivedItems = [
    '_Entity.Number_of_monomers', // counted from the sequence
];

// The item each cell of the form holds, from the hidden marks the form draws beside them.
async function cellItems(page) {
    return page.$$eval('div[MyPName]', (divs) => Object.fromEntries(
        divs.map((d) => [d.getAttribute('MyPName'), d.id.replace(/_\d+$/, '')])));
}

// Fills every empty text cell of the form on the page with a value of its own, in one pass
// inside the page (the larger forms have hundreds of cells), raising the input and change
// events typing raises; returns the names and values filled. An e-mail cell gets an
// address, as the deposition mails go to the contacts typed here.
async function fillEmptyCells(page, valueFor) {
    const items = await cellItems(page);
    const empty = await page.$$eval('form input[type=text], form input[type=TEXT], form textarea',
        (els, pattern) => els.filter((e) => new RegExp(pattern).test(e.name) && e.offsetParent !== null
                                            && ['', '?', '.'].includes(e.value.trim())).map((e) => e.name),
        cellField.source);
    const filled = {};
    for (const name of empty) {
        if (derivedItems.includes(items[name])) continue;
        const value = valueFor(name);
        filled[name] = /email/i.test(items[name] || '') ? `${value.replace(/[^A-Za-z0-9]+/g, '.')}@example.org` : value;
    }
    await page.evaluate((values) => {
        for (const [name, value] of Object.entries(values)) {
            const e = document.getElementsByName(name)[0];
            e.focus();
            e.value = value;
            e.dispatchEvent(new Event('input', { bubbles: true }));
            e.dispatchEvent(new Event('change', { bubbles: true }));
        }
    }, filled);
    return filled;
}

// The values of the named cells of the form on the page.
async function cellValues(page, names) {
    return page.evaluate((ns) => Object.fromEntries(ns.map((n) => {
        const e = document.getElementsByName(n)[0];
        return [n, e ? e.value : null];
    })), names);
}

// What every cell field of the form on the page holds, by name: a list's chosen options,
// a text field's text (a list's free-text twin too), ticked boxes beside their hidden twin.
async function formCells(page) {
    return page.$$eval('form input, form select, form textarea', (els) => {
        const out = {};
        const add = (name, value) => { out[name] = name in out ? `${out[name]},${value}` : value; };
        for (const e of els) {
            if (!/^(ALT)?_R\d+_C\d+_T\d+$/.test(e.name)) continue;
            if (e.type === 'checkbox' || e.type === 'radio') {
                if (e.checked) add(e.name, e.value);
            } else if (e.tagName === 'SELECT') {
                add(e.name, [...e.selectedOptions].map((o) => o.value).join(','));
            } else {
                add(e.name, e.value);
            }
        }
        return out;
    });
}

// The frameset's item frame, where the group forms, the upload form and the deposit page
// show (their forms post into it by name).
function itemFrame(ctx) {
    const frame = ctx.page.frame('itemFrame');
    check(frame, 'the frameset has no item frame');
    return frame;
}

// Opens a program's page in the item frame; its answer.
async function openInItem(ctx, url) {
    const r = await itemFrame(ctx).goto(url);
    check(r && r.status() === 200, `${new URL(url).pathname} answered ${r && r.status()}`);
    return r;
}

// Waits until the item frame, which may refresh on several times, shows a text.
async function frameShows(ctx, text, ms, what) {
    await waitFor(async () => {
        const frame = itemFrame(ctx);
        return (await frame.content().catch(() => '')).includes(text);
    }, ms, what);
    await itemFrame(ctx).waitForLoadState('load');
}

// Runs fn again when the frame it reads was reloaded under it (the frameset reloads the
// category list while its first pages come in).
async function againOnReload(fn) {
    for (let tries = 0; ; ++tries) {
        try {
            return await fn();
        } catch (e) {
            if (tries >= 5 || !/context was destroyed|frame was detached|navigat|different document/i.test(e.message)) throw e;
            await new Promise((r) => setTimeout(r, 500));
        }
    }
}

// Presses a submit button of the item frame and waits for folweth's answer and the form it
// returns to; the answer's text (read on its way, as it refreshes on at once).
async function submitForm(ctx, button) {
    const frame = itemFrame(ctx);
    const back = ctx.page.waitForEvent('framenavigated',
        { predicate: (f) => f === frame && new URL(f.url()).pathname.endsWith('/grenwick'), timeout: 30000 });
    back.catch(() => {}); // awaited below, once folweth has answered
    const answer = await readOnTheWay(ctx.page, (u) => u.pathname.endsWith('/folweth'), () => frame.click(button));
    check(answer.status === 200, `folweth answered ${answer.status}`);
    check(/grenwick/.test(answer.body), `folweth's answer does not return to the form:\n${answer.body.slice(0, 400)}`);
    await back;
    await frame.waitForLoadState('load');
    return answer.body;
}

// The list and text field of an item's first row on the form in the item frame, by the
// names the form gives them (the text field is the list's name with "ALT" before it).
async function choicePair(frame, item) {
    const list = await frame.$eval(`div[id="${item}_0"]`, (d) => d.getAttribute('MyPName')).catch(() => null);
    check(list, `the form has no ${item}`);
    return { item, list: `[name="${list}"]`, text: `[name="ALT${list}"]`, name: list };
}

// Whether the pair's list shows, and which of the two holds the focus.
async function pairState(frame, pair) {
    return frame.evaluate(({ list, text }) => {
        const l = document.querySelector(list);
        const t = document.querySelector(text);
        const style = getComputedStyle(l);
        const focus = document.activeElement === l ? 'list' : document.activeElement === t ? 'text' : 'elsewhere';
        return { shown: style.display !== 'none' && style.visibility !== 'hidden', focus };
    }, pair);
}

// Opens the pair's list by its "v" button or by a click into its text field, picks `entry`
// and checks that the pick went into the text field and closed the list. The text field is
// emptied first when it already holds the entry, so that the copy shows.
async function pickFromList(frame, pair, how, entry) {
    if ((await frame.inputValue(pair.text)) === entry) await frame.fill(pair.text, '');
    const opener = how === 'button'
        ? frame.locator(`xpath=//*[@name="ALT${pair.name}"]/following::input[@type="button" and @value="v"][1]`)
        : frame.locator(pair.text);
    await opener.click();
    const open = await pairState(frame, pair);
    check(open.shown, `${pair.item}: a click on its ${how} does not open the list`);
    // The "v" button hands the keys to the list; a click into the text field leaves the caret
    // there, for the depositor's own value.
    const focus = how === 'button' ? 'list' : 'text';
    check(open.focus === focus, `${pair.item}: after a click on its ${how} the focus is in the ${open.focus}, not the ${focus}`);
    const index = await frame.$$eval(`${pair.list} option`, (os, v) => os.findIndex((o) => o.value === v), entry);
    check(index >= 0, `${pair.item}: the list has no entry "${entry}"`);
    await frame.locator(`${pair.list} option`).nth(index).click();
    const picked = await frame.inputValue(pair.text);
    check(picked === entry, `${pair.item}: picking "${entry}" put "${picked}" into the text field`);
    check(!(await pairState(frame, pair)).shown, `${pair.item}: the list stays open after the pick`);
}

// The handlers take the pair in either order, as the pages write both: each order opens and
// closes the list and the down arrow opens it.
async function bothOrdersWork(frame, pair) {
    const states = await frame.evaluate(({ list, text }) => {
        const l = document.querySelector(list);
        const t = document.querySelector(text);
        const shown = () => l.style.display !== 'none' && l.style.visibility !== 'hidden';
        const seen = [];
        for (const [a, b] of [[l, t], [t, l]]) {
            InvokeSelect(a, b);
            seen.push(shown());
            InvokeSelect(a, b);
            seen.push(!shown());
            KeyDown({ key: 'ArrowDown' }, a, b);
            seen.push(shown());
            KeyDown({ key: 'x' }, a, b);
            seen.push(!shown());
        }
        return seen;
    }, pair);
    check(states.every((ok) => ok), `${pair.item}: the handlers do not take both orders: ${states.join(' ')}`);
}

// The boxes of the upload form by which the depositor lets an upload replace data already
// entered, or keeps them and takes the rest.
const replaceBox = 'replace_entered_data';
const keepBox = 'keep_entered_data';

// Sends the entry from the upload page in the item frame as an NMR-STAR file with every NMR
// data type ticked, with one of the boxes for data already entered ticked, or none.
async function uploadEntry(ctx, entry, tick) {
    const frame = itemFrame(ctx);
    await frame.setInputFiles('input[name=upload_fname]', entry);
    const category = await frame.$$eval('select[name=upload_category] option',
        (os) => (os.find((o) => o.value.startsWith('NMR-STAR')) || {}).value);
    check(category, 'the upload form offers no NMR-STAR category');
    await frame.selectOption('select[name=upload_category]', category);
    for (const box of await frame.$$('input[type=checkbox][name^="upload_category_"]')) await box.check();
    for (const box of [replaceBox, keepBox])
        check(await frame.$(`input[type=checkbox][name=${box}]`), `the upload form has no box ${box}`);
    if (tick) await frame.check(`input[type=checkbox][name=${tick}]`);
    // The answer starts the progress polling before the file is worked on; a small
    // file can be done before the first poll, so the answer itself is read.
    const answer = await answerTo(ctx.page, (u) => u.pathname.endsWith('/drunmel'),
        () => frame.click('input[name=upload_submit][value^="Upload"]'));
    check(answer.status === 200, `drunmel answered ${answer.status}`);
    check(answer.body.includes(`uploadProgressStartPolling( '${ctx.ufid}', 2000 )`),
          'the upload answer starts no progress polling for the session');
}

// What the category list's mark of a group names as missing (its tooltip); empty when the
// group is complete.
async function groupMark(ctx, group) {
    return againOnReload(async () => {
        const list = ctx.page.frames().find((f) => f.url().includes('category-list.html'));
        check(list, 'no category list frame');
        await list.waitForLoadState('load');
        return list.$eval(`#${group}_check_img`, (img) => img.getAttribute('title') || '');
    });
}

// Opens the deposit page as the depositor does: the menu bar's "Deposit Entry" shows it in
// the whole window, in place of the deposition screen.
async function openDepositPage(ctx) {
    const control = ctx.page.frame('control');
    check(control, 'the frameset has no menu bar');
    await Promise.all([
        ctx.page.waitForURL((u) => u.pathname.endsWith('/plovessin') && u.searchParams.get('prvmode') === 'deposit',
                            { timeout: 30000 }),
        control.click('#Deposit_Entry_Link'),
    ]);
    await ctx.page.waitForLoadState('load');
    check((await ctx.page.textContent('body')).includes('Deposit this entry'), 'the deposit page offers no deposit');
}

// The newest diagnostics page folweth wrote for the session.
function diagnosticsPage(ctx) {
    const dir = path.join(ctx.site, 'velk/scratch/qarn-velk', ctx.ufid);
    const pages = fs.readdirSync(dir).filter((f) => /^other-text\.html-.*-\.html$/.test(f));
    check(pages.length > 0, 'folweth wrote no diagnostics page');
    pages.sort((a, b) => fs.statSync(path.join(dir, b)).mtimeMs - fs.statSync(path.join(dir, a)).mtimeMs);
    return `${ctx.base}/qarn-velk/tmp/${encodeURIComponent(ctx.ufid)}/${pages[0]}`;
}

async function waitFor(condition, ms, what) {
    const until = Date.now() + ms;
    for (;;) {
        const v = await condition();
        if (v) return v;
        check(Date.now() < until, `${what} did not appear within ${ms / 1000} s`);
        await new Promise((r) => setTimeout(r, 100));
    }
}

// The save frames of an NMR-STAR text, read line by line: each frame's name and the
// category and framecode its free tags give it.
function saveFrames(text) {
    const frames = [];
    for (const line of text.split('\n')) {
        const open = /^save_(\S+)\s*$/.exec(line);
        if (open) frames.push({ name: open[1], category: '', framecode: '' });
        const own = /^\s*_\w+\.Sf_(category|framecode)\s+(\S+)/.exec(line);
        if (own && frames.length) frames[frames.length - 1][own[1]] = own[2];
    }
    return frames;
}

// The tags of an NMR-STAR text by category ("Category" -> Set of items), text fields passed over.
function tagsByCategory(text) {
    const tags = new Map();
    let inText = false;
    for (const line of text.split('\n')) {
        if (line.startsWith(';')) inText = !inText;
        const tag = !inText && /^\s*_(\w+)\.(\w+)/.exec(line);
        if (!tag) continue;
        if (!tags.has(tag[1])) tags.set(tag[1], new Set());
        tags.get(tag[1]).add(tag[2]);
    }
    return tags;
}

// Presses "CONTINUE DEPOSITION" on the upload page in the item frame, accepts its question and
// waits until the upload page is back, the uploaded files frozen.
async function continueDeposition(ctx) {
    ctx.acceptDialogs = true;
    ctx.dialogs.length = 0;
    try {
        // The answer refreshes on to the group's form, which refreshes on to the upload
        // page: the step ends there, so that the next page is not cut short by a refresh.
        const frame = itemFrame(ctx);
        let throughForm = false;
        const backOnUploadPage = ctx.page.waitForEvent('framenavigated', {
            timeout: 60000,
            predicate: (f) => {
                if (f !== frame) return false;
                const at = new URL(f.url()).pathname;
                if (at.endsWith('/grenwick')) throughForm = true;
                return throughForm && at.endsWith('/drunmel');
            },
        });
        backOnUploadPage.catch(() => {}); // awaited below, once the post is answered
        await Promise.all([
            ctx.page.waitForResponse((r) => r.url().includes('/drunmel') && r.request().method() === 'POST',
                                     { timeout: 60000 }),
            frame.click('input[name=upload_submit][value="CONTINUE DEPOSITION"]'),
        ]);
        await backOnUploadPage;
        await frame.waitForLoadState('load');
    } finally {
        ctx.acceptDialogs = false;
    }
    check(ctx.dialogs.length === 1 && ctx.dialogs[0] === continueQuestion,
          `CONTINUE DEPOSITION asked:\n${ctx.dialogs.join('\n---\n')}`);
    check((await itemFrame(ctx).textContent('body')).includes('Frozen at upload'),
          'the uploaded file was not frozen');
}

// Confirms the deposit on the deposit page that lists what is still open, and deposits.
async function confirmDeposit(ctx) {
    await ctx.page.check('input[type=checkbox][name=deposit_anyway]');
    const [answer] = await Promise.all([
        ctx.page.waitForResponse((r) => r.url().includes('/casvary'), { timeout: 60000 }),
        ctx.page.click('input[name=submit_button][value^="DEPOSIT"]'),
    ]);
    check(answer.status() === 200, `casvary answered ${answer.status()}`);
    await ctx.page.waitForLoadState('load');
}

// The code of the session's deposit, once its background work has ended well.
async function depositedCode(ctx) {
    const session = path.join(ctx.site, 'velk/sessions/qarn-velk', ctx.ufid);
    const outcome = await waitFor(() => {
        const f = path.join(session, 'finishing-status.txt');
        return fs.existsSync(f) ? fs.readFileSync(f, 'latin1') : null;
    }, 90000, 'the outcome of the deposit');
    const done = /^finished (\S+)\n$/.exec(outcome);
    check(done, `the deposit's background work ended: ${outcome.trim()}`);
    check(fs.existsSync(path.join(session, 'lockFlagFileQarn')), 'the session is not marked as deposited');
    return done[1];
}

const steps = [
    {
        name: 'frameset',
        needs: ['ovinrod', 'tessivar'],
        async run(ctx) {
            check(ctx.refreshUrl, 'no session was started');
            await ctx.page.goto(ctx.refreshUrl);
            await waitFor(() => ctx.page.frames().some((f) => f.url().includes('category-list.html')), 30000,
                          'the category list frame');
            check(ctx.page.frames().some((f) => f.name() === 'itemFrame'), 'the frameset has no item frame');
        },
    },
    {
        name: 'category list',
        needs: ['tessivar', 'grenwick'],
        async run(ctx) {
            // The frameset reloads the category list while its first pages come in: the list
            // is read once it has stood still.
            await againOnReload(async () => {
            const list = ctx.page.frames().find((f) => f.url().includes('category-list.html'));
            check(list, 'no category list frame');
            await list.waitForLoadState('load');
            // Each group's link is named after the group and opens its form through a script
            // call that names it; the links sit in collapsed blocks opened by their heading.
            const links = await list.$$eval('a[name]', (as) => as.map((a) => [a.name, a.getAttribute('href') || '']));
            for (const group of formGroups)
                check(links.some(([n, h]) => n === group && h.includes(`'${group}'`)),
                      `the category list has no link to ${group}`);
            const link = `a[name="${formGroups[0]}"]`;
            const block = await list.$eval(link, (a) => (a.closest('div[id$="_block"]') || {}).id);
            check(block, `the link to ${formGroups[0]} sits in no block`);
            await list.click(`[expandBlock="${block}"]`);
            await list.click(link);
            await waitFor(() => ctx.page.frames().some((f) => f.name() === 'itemFrame' && f.url().includes('/grenwick')
                                                              && f.url().includes(`grpid=${formGroups[0]}`)),
                          30000, 'the group form in the item frame');
            });
            await ctx.page.frame('itemFrame').waitForLoadState('load');
        },
    },
    ...formGroups.map((group) => ({
        name: `group form ${group}`,
        needs: ['grenwick', 'folweth'],
        fullWalkOnly: knownFaults[group],
        async run(ctx) {
            await openInItem(ctx, groupForm(ctx, group));
            let n = 0;
            const filled = await fillEmptyCells(itemFrame(ctx), () => `walk ${group} ${++n}`);
            await submitForm(ctx, 'input[name=SUBMIT][value="Save Changes"]');
            await openInItem(ctx, groupForm(ctx, group));
            const back = await cellValues(itemFrame(ctx), Object.keys(filled));
            const items = await cellItems(itemFrame(ctx));
            for (const [name, typed] of Object.entries(filled)) {
                // A frame's name is one word, its blanks stored as "_".
                const value = frameNameItem.test(items[name] || '') ? typed.replace(/[ \t]/g, '_') : typed;
                const now = back[name];
                check(now === null || now === value, `${group}: ${name} came back as "${now}", not "${value}"`);
            }
        },
    })),
    {
        name: `replicable group ${replicableGroup}: second iteration`,
        needs: ['grenwick', 'folweth'],
        async run(ctx) {
            await openInItem(ctx, groupForm(ctx, replicableGroup));
            const first = await itemFrame(ctx).inputValue('input[name=sfidURL]').catch(() => '');
            await submitForm(ctx, 'input[name=SUBMIT][value="Create New"]');
            const second = await itemFrame(ctx).inputValue('input[name=sfidURL]').catch(() => '');
            check(second !== '' && second !== first, `no new iteration: sfidURL ${first} -> ${second}`);
            let n = 0;
            await fillEmptyCells(itemFrame(ctx), () => `walk second ${++n}`);
            await submitForm(ctx, 'input[name=SUBMIT][value="Save Changes"]');
        },
    },
    {
        name: `bad value rejected in ${badValueGroup}`,
        needs: ['grenwick', 'folweth'],
        async run(ctx) {
            await openInItem(ctx, groupForm(ctx, badValueGroup));
            let changed = 0;
            for (const input of await itemFrame(ctx).$$('form input[type=text], form input[type=TEXT]')) {
                const name = await input.getAttribute('name');
                if (name && cellField.test(name) && (await input.isVisible())) {
                    await input.fill('not a number');
                    ++changed;
                }
            }
            check(changed > 0, 'the form has no text cell');
            await submitForm(ctx, 'input[name=SUBMIT][value="Save Changes"]');
            await openInItem(ctx, diagnosticsPage(ctx));
            check((await itemFrame(ctx).textContent('body')).includes('This value does not match the pattern for'),
                  'the diagnostics page does not name the bad value');
        },
    },
    {
        name: 'upload entry-15000-v3.str with progress',
        needs: ['grenwick', 'drunmel'],
        async run(ctx) {
            const progress = [];
            const listen = (r) => { if (r.url().includes('queryType=progress_bar')) progress.push(r.status()); };
            ctx.page.on('response', listen);
            try {
                const frame = itemFrame(ctx);
                await frame.goto(groupForm(ctx, 'deposited_data_files'));
                await frame.waitForURL(/drunmel/, { timeout: 30000 });
                await frame.waitForLoadState('load');
                const entry = path.join(ctx.testdata, 'entry-15000-v3.str');
                // The forms filled above hold data the upload would replace: the first upload
                // only asks, the second, with the depositor's leave, replaces them.
                await uploadEntry(ctx, entry, null);
                await frameShows(ctx, 'was not taken yet', 60000, 'the question before replacing entered data');
                const asked = await itemFrame(ctx).textContent('.upload_question');
                check(/Sample condition variables: \d+ rows? entered/.test(asked),
                      `the question does not name the entered data it would replace:\n${asked}`);
                await uploadEntry(ctx, entry, replaceBox);
                await frameShows(ctx, 'Categories and rows taken', 60000, 'the report of the upload');
                const report = await itemFrame(ctx).textContent('.upload_report');
                for (const part of ['Assigned chemical shifts: 340 rows', 'Data replaced:', 'Skipped:'])
                    check(report.includes(part), `the upload report lacks "${part}":\n${report}`);
                // The list shows the file with every byte the browser sent.
                const listed = await itemFrame(ctx).textContent('body');
                check(!listed.includes('[empty]') && !listed.includes('bytes recieved'),
                      'the file list shows the upload as empty');
                const size = fs.statSync(entry).size;
                check(new RegExp(`entry-15000-v3\\.str[^]*\\b${size}\\b`).test(listed),
                      `the file list does not show the upload's ${size} bytes`);
                // Sent again, the file replaces the one stored, and the page says so.
                await uploadEntry(ctx, entry, replaceBox);
                const replaced = `entry-15000-v3.str</tt> replaces the file of that name uploaded earlier (${size} bytes).`;
                await frameShows(ctx, replaced, 60000, 'the note of the replaced file');
                check(progress.every((st) => st === 200), `a progress poll failed: ${progress.join(' ')}`);
            } finally {
                ctx.page.off('response', listen);
            }
        },
    },
    {
        name: 'continue deposition asks first',
        needs: ['drunmel'],
        async run(ctx) {
            // No upload asked (only the continue button does); a press answered with Cancel
            // sends nothing, and the files stay as they were: deletable, the button offered.
            check(ctx.dialogs.length === 0, `an upload asked: ${ctx.dialogs.join(' / ')}`);
            const frame = itemFrame(ctx);
            let posted = false;
            const seePost = (r) => { if (r.url().includes('/drunmel') && r.method() === 'POST') posted = true; };
            ctx.page.on('request', seePost);
            try {
                await frame.click('input[name=upload_submit][value="CONTINUE DEPOSITION"]');
                await waitFor(() => ctx.dialogs.length > 0, 10000, 'the question of CONTINUE DEPOSITION');
                await new Promise((r) => setTimeout(r, 1000));
            } finally {
                ctx.page.off('request', seePost);
            }
            check(ctx.dialogs.length === 1 && ctx.dialogs[0] === continueQuestion,
                  `CONTINUE DEPOSITION asked:\n${ctx.dialogs.join('\n---\n')}`);
            check(!posted, 'CONTINUE DEPOSITION was sent although the depositor cancelled it');
            check(await frame.$('input[name=upload_submit][value="CONTINUE DEPOSITION"]'), 'the continue button is gone');
            const body = await frame.textContent('body');
            check(/delete>>/.test(body) && !body.includes('Frozen at upload'), 'the uploaded file was frozen');
        },
    },
    {
        name: 'continue deposition',
        needs: ['drunmel'],
        run: continueDeposition,
    },
    {
        name: 'a label another frame uses is refused and the old one kept',
        needs: ['grenwick', 'folweth'],
        async run(ctx) {
            // The depositor types the name of another frame over a frame's name, as it is and in
            // other letter case (frame names do not depend on it), and leaves the field: the
            // label check says why, and the field holds its name again. A spectrometer's name is
            // its frame's name, checked against every frame of the entry.
            const renames = [
                { group: 'sample', item: '_Sample.Sf_framecode', name: 'unlabeled_sample',
                  typed: ['selectively_labeled_sample', 'SELECTIVELY_Labeled_Sample'] },
                { group: 'nmr_spectrometers', item: '_NMR_spectrometer_view.Name', name: 'spectrometer_2',
                  typed: ['SPECTROMETER_1', 'Unlabeled_Sample'] },
            ];
            for (const r of renames) {
                await openInItem(ctx, groupForm(ctx, r.group));
                const frame = itemFrame(ctx);
                const items = await cellItems(frame);
                const names = Object.keys(items).filter((n) => items[n] === r.item);
                const values = await cellValues(frame, names);
                const field = names.find((n) => values[n] === r.name);
                check(field, `the ${r.group} form shows no frame named ${r.name}: ${JSON.stringify(values)}`);
                const selector = `[name="${field}"]`;
                for (const typed of r.typed) {
                    ctx.dialogs.length = 0;
                    await frame.fill(selector, typed);
                    await frame.press(selector, 'Tab');
                    await waitFor(() => ctx.dialogs.length > 0, 10000, `the label check's alert for ${typed}`);
                    check(ctx.dialogs.length === 1 && ctx.dialogs[0].startsWith(
                        `The label ${typed} is already in use elsewhere in this entry.`),
                          `the label check said for ${typed}:\n${ctx.dialogs.join('\n---\n')}`);
                    const kept = await frame.inputValue(selector);
                    check(kept === r.name, `after the alert for ${typed} the field holds "${kept}"`);
                }
                // The save stores the name, and the form the depositor lands on shows it.
                await submitForm(ctx, 'input[name=SUBMIT][value="Save Changes"]');
                const landed = await cellValues(itemFrame(ctx), [field]);
                check(landed[field] === r.name, `the landing form shows the frame as "${landed[field]}"`);
            }
            // The experiments still name the sample.
            await openInItem(ctx, groupForm(ctx, 'experiments'));
            const experimentItems = await cellItems(itemFrame(ctx));
            const labels = Object.keys(experimentItems).filter((n) => experimentItems[n] === '_Experiment.Sample_label');
            const named = Object.values(await cellValues(itemFrame(ctx), labels.map((n) => `ALT${n}`)));
            check(named.includes('unlabeled_sample'), `the experiments name the samples ${named.join(', ')}`);
        },
    },
    ...untouchedGroups.map((group) => ({
        name: `uploaded form ${group} saved untouched`,
        needs: ['grenwick', 'folweth'],
        async run(ctx) {
            await openInItem(ctx, groupForm(ctx, group));
            const before = await formCells(itemFrame(ctx));
            check(Object.keys(before).length > 0, `${group}: the form shows no cell`);
            await submitForm(ctx, 'input[name=SUBMIT][value="Save Changes"]');
            await openInItem(ctx, groupForm(ctx, group));
            const after = await formCells(itemFrame(ctx));
            for (const [name, value] of Object.entries(before))
                check(after[name] === value, `${group}: ${name} held "${value}" and came back as "${after[name]}"`);
            check(Object.keys(after).length === Object.keys(before).length,
                  `${group}: ${Object.keys(before).length} cells became ${Object.keys(after).length}`);
            if (group === 'chem_shift_reference') {
                // The entry's own reference rows are still stored: one per nucleus it names.
                const items = await cellItems(itemFrame(ctx));
                const nuclei = Object.entries(after).filter(([n]) => items[n] === '_Chem_shift_ref.Atom_type')
                    .map(([, v]) => v);
                for (const nucleus of ['H', 'C', 'N'])
                    check(nuclei.includes(nucleus), `the uploaded ${nucleus} reference row is gone: ${nuclei.join(' ')}`);
            }
        },
    })),
    ...choiceLists.map(({ group, items }) => ({
        name: `lists beside free-text fields in ${group}`,
        needs: ['grenwick', 'folweth'],
        async run(ctx) {
            await openInItem(ctx, groupForm(ctx, group));
            const frame = itemFrame(ctx);
            const stored = {};
            for (const { item, keep } of items) {
                const pair = await choicePair(frame, item);
                if (item === items[0].item) await bothOrdersWork(frame, pair);
                const own = await frame.inputValue(pair.text);
                const entries = await frame.$$eval(`${pair.list} option`,
                    (os) => os.map((o) => o.value).filter((v) => v !== '?' && v !== ''));
                check(entries.length > 0, `${item}: the list is empty`);
                const other = entries.find((e) => e !== own) || entries[0];
                const last = keep && entries.includes(own) ? own : other;
                await pickFromList(frame, pair, 'button', other);
                await pickFromList(frame, pair, 'text field', last);
                stored[pair.name] = last;
            }
            await submitForm(ctx, 'input[name=SUBMIT][value="Save Changes"]');
            await openInItem(ctx, groupForm(ctx, group));
            const back = await cellValues(itemFrame(ctx), Object.keys(stored).map((n) => `ALT${n}`));
            for (const [name, value] of Object.entries(stored))
                check(back[`ALT${name}`] === value, `${group}: the pick "${value}" came back as "${back[`ALT${name}`]}"`);
        },
    })),
    {
        name: 'deposit page: a finding\'s link opens its form to save',
        needs: ['plovessin', 'tessivar', 'grenwick', 'folweth'],
        async run(ctx) {
            // The depositor reaches the deposit page from the menu bar, in the whole window.
            await openDepositPage(ctx);
            await ctx.shot('deposit-page');
            const links = await ctx.page.$$eval('.deposit_open_groups a, .deposit_refused_values a',
                (as) => as.map((a) => ({ href: a.getAttribute('href'), target: a.getAttribute('target') })));
            check(links.length > 0 && links.every((l) => l.href.includes('/tessivar?') && l.href.includes('grpid=')
                                                         && l.target === '_top'),
                  `the deposit page lists no finding with a link to its form: ${JSON.stringify(links)}`);
            // A stored value that fails its check is followed to its form, in the deposition
            // screen's item frame, where the depositor types another value and saves it; no
            // other window opens.
            const finding = await ctx.page.$eval('.deposit_refused_values li', (li) => ({
                href: li.querySelector('a').getAttribute('href'),
                value: (/: "(.*)" [^"]*$/.exec(li.textContent.trim()) || [])[1],
            })).catch(() => ({}));
            check(finding.href && finding.value !== undefined, 'the deposit page lists no refused value with a link');
            const group = new URL(finding.href, ctx.base).searchParams.get('grpid');
            const windows = ctx.page.context().pages().length;
            await ctx.page.click('.deposit_refused_values li a >> nth=0');
            await waitFor(() => ctx.page.frames().some((f) => f.name() === 'itemFrame' && f.url().includes('/grenwick')
                                                              && f.url().includes(`grpid=${group}`)),
                          30000, `the form of ${group} in the item frame`);
            await itemFrame(ctx).waitForLoadState('load');
            const cell = await itemFrame(ctx).$$eval('form input[type=text], form input[type=TEXT], form textarea',
                (els, [pattern, value]) => (els.find((e) => new RegExp(pattern).test(e.name) && e.value === value) || {}).name,
                [cellField.source, finding.value]);
            check(cell, `the form of ${group} does not show the refused "${finding.value}"`);
            await itemFrame(ctx).fill(`[name="${cell}"]`, 'walk deposit link');
            await submitForm(ctx, 'input[name=SUBMIT][value="Save Changes"]');
            check(ctx.page.context().pages().length === windows, 'the save opened another window');
            await openInItem(ctx, groupForm(ctx, group));
            const back = await cellValues(itemFrame(ctx), [cell]);
            check(back[cell] === 'walk deposit link', `${group}: ${cell} came back as "${back[cell]}"`);
        },
    },
    {
        name: 'deposit',
        needs: ['plovessin', 'casvary'],
        async run(ctx) {
            await openDepositPage(ctx);
            // The deposit waits for the depositor's confirmation.
            const page = ctx.page;
            let posted = false;
            const seePost = (r) => { if (r.url().includes('/casvary')) posted = true; };
            ctx.page.on('request', seePost);
            await page.click('input[name=submit_button][value^="DEPOSIT"]');
            await new Promise((r) => setTimeout(r, 1000));
            ctx.page.off('request', seePost);
            check(!posted, 'the entry was deposited without the confirmation');
            await confirmDeposit(ctx);
        },
    },
    {
        name: 'codes, archive files and mails',
        needs: ['casvary'],
        async run(ctx) {
            // The deposit's background work writes the entry's archive files beside the
            // session, imports the session into the cvs repository as the project named after
            // the deposition code, and mails the depositor and the annotators; its outcome
            // names the code.
            const session = path.join(ctx.site, 'velk/sessions/qarn-velk', ctx.ufid);
            const code = await depositedCode(ctx);
            ctx.code = code;

            const accession = /Your QARN ID for this entry is [^<]*<tt>([^<]+)<\/tt>/.exec(await ctx.page.content());
            check(accession, 'the confirmation page shows no accession number');

            for (const name of [`qrn${code}.nmrif`, `qrn${code}.str`, `qrn${code}.nmrif.post.nmrstr`]) {
                const file = path.join(session, name);
                check(fs.existsSync(file) && fs.statSync(file).size > 0, `the archive file ${name} is missing or empty`);
            }
            const nmrstar = fs.readFileSync(path.join(session, `qrn${code}.nmrif.post.nmrstr`), 'latin1');
            check(nmrstar.includes('save_'), 'the NMR-STAR file of the entry holds no saveframe');
            // The archive's file is an entry of its own, named by the accession number, each
            // frame with a category and framecode, and every frame of the upload is in it
            // under its category and framecode.
            check(new RegExp(`^data_${accession[1]}\\s*$`, 'm').test(nmrstar),
                  `the NMR-STAR file's data block is not data_${accession[1]}`);
            const archived = saveFrames(nmrstar);
            for (const f of archived)
                check(f.category && f.framecode && f.framecode !== '?',
                      `the archive's save_${f.name} lacks Sf_category or Sf_framecode`);
            // Each frame has a name and a framecode of its own, which a reference finds it by.
            for (const key of ['name', 'framecode']) {
                const seen = new Set();
                for (const f of archived) {
                    check(!seen.has(f[key]), `two of the archive's save frames have the ${key} ${f[key]}`);
                    seen.add(f[key]);
                }
            }
            const have = new Set(archived.map((f) => `${f.category} ${f.framecode}`));
            const entryText = fs.readFileSync(path.join(ctx.testdata, 'entry-15000-v3.str'), 'latin1');
            const uploaded = saveFrames(entryText);
            // The links that tie a category's rows to frames (a category of frames + "_ID") are
            // those the 3.1 entry uses there: the archive invents none, and writes no
            // structure-descriptor tag the entry lacks.
            const entryTags = tagsByCategory(entryText);
            const archiveTags = tagsByCategory(nmrstar);
            const links = new Set([...archiveTags].filter(([, items]) => items.has('Sf_framecode')).map(([c]) => `${c}_ID`));
            for (const [category, items] of archiveTags) {
                if (!entryTags.has(category)) continue;
                for (const item of items)
                    check(entryTags.get(category).has(item) || (!links.has(item) && category !== 'Chem_comp_descriptor'),
                          `the archive writes _${category}.${item}, which the test entry has not`);
            }
            for (const f of uploaded)
                check(have.has(`${f.category} ${f.framecode}`),
                      `the uploaded save_${f.name} (${f.category}) is not in the archive`);
            const project = path.join(ctx.site, 'cvsroot', `qrn${code}`);
            check(fs.existsSync(path.join(project, `qrn${code}.nmrif,v`)),
                  `the cvs repository has no project qrn${code} holding the interface file`);
            // The session's table files went in as binary: a checkout gives back their bytes.
            for (const odb of fs.readdirSync(session).filter((f) => f.endsWith('.odb'))) {
                const kept = path.join(project, `${odb},v`);
                check(fs.existsSync(kept) && /^expand\s+@b@;/m.test(fs.readFileSync(kept, 'latin1')),
                      `the cvs project keeps ${odb} with keyword expansion`);
            }

            const mailDir = path.join(ctx.site, 'mail');
            const mails = fs.readdirSync(mailDir).map((f) => fs.readFileSync(path.join(mailDir, f), 'latin1'))
                .filter((t) => t.includes(code));
            const wanted = [
                [`New VELK-NMR deposition ${code} (${accession[1]})`, 'the annotators\' notice'],
                [`Deposition code:  ${code}\n`, 'the annotators\' notice with the code'],
                [`Deposition code:   ${code}\n`, 'the depositor\'s confirmation with the code'],
                [`Accession number:  ${accession[1]}\n`, 'the depositor\'s confirmation with the accession number'],
                [`use the session identifier ${ctx.ufid}`, 'the depositor\'s confirmation naming the session'],
            ];
            for (const [text, what] of wanted) check(mails.some((m) => m.includes(text)), `no mail: ${what}`);

            // Every letter was filled without a template error.
            const log = path.join(ctx.site, 'velk/scratch', `qarn-velk-${new URL(ctx.base).port}.log`);
            check(!fs.readFileSync(log, 'latin1').includes('Error in template file'),
                  'the site log has a template error');
        },
    },
    // A copy of the deposited session goes on with its data: the depositor types over some of
    // it, uploads the entry's file again keeping what the copy holds, continues and deposits.
    {
        name: 'copy of the deposited session',
        needs: ['sorbane', 'ovinrod', 'tessivar'],
        async run(ctx) {
            check(ctx.code, 'no session was deposited');
            ctx.original = { ufid: ctx.ufid, code: ctx.code };
            await ctx.page.goto(`${ctx.base}/qarn-velk/index.html`);
            const form = ctx.page.locator('form', { has: ctx.page.locator('input[name=is_copy]') });
            await form.locator('input[name=ufid]').fill(ctx.ufid);
            await form.locator('input[type=submit]').click();
            await waitFor(() => ctx.page.frames().some((f) => f.url().includes('category-list.html')), 30000,
                          "the copy's category list frame");
            ctx.ufid = new URL(ctx.page.url()).searchParams.get('ufid');
            check(ctx.ufid && ctx.ufid !== ctx.original.ufid, `the copy has the session id ${ctx.ufid}`);
            // The item frame opens on the upload group, which refreshes on to the upload page:
            // the step ends there, so that the next page is not cut short by the refresh.
            await waitFor(() => ctx.page.frames().some((f) => f.name() === 'itemFrame' && f.url().includes('/drunmel')),
                          30000, "the copy's upload page in the item frame");
            await itemFrame(ctx).waitForLoadState('load');
        },
    },
    {
        name: 'copy: a title typed and a sample renamed',
        needs: ['grenwick', 'folweth'],
        async run(ctx) {
            ctx.copyEdits = { title: 'A title typed in the copy', sample: 'sample_of_the_copy' };
            for (const [group, item, from, to] of [
                ['entry_information', '_Entry.Title', null, ctx.copyEdits.title],
                ['sample', '_Sample.Sf_framecode', 'unlabeled_sample', ctx.copyEdits.sample]]) {
                await openInItem(ctx, groupForm(ctx, group));
                const items = await cellItems(itemFrame(ctx));
                const names = Object.keys(items).filter((n) => items[n] === item);
                const values = await cellValues(itemFrame(ctx), names);
                const field = names.find((n) => from === null || values[n] === from);
                check(field, `${group}: no ${item} ${from || ''} in ${JSON.stringify(values)}`);
                await itemFrame(ctx).fill(`[name="${field}"]`, to);
                await submitForm(ctx, 'input[name=SUBMIT][value="Save Changes"]');
                const landed = await cellValues(itemFrame(ctx), [field]);
                check(landed[field] === to, `${group}: ${item} landed as "${landed[field]}"`);
            }
        },
    },
    {
        name: 'copy: its file uploaded again keeping the data, continued',
        needs: ['grenwick', 'drunmel'],
        async run(ctx) {
            const frame = itemFrame(ctx);
            await frame.goto(groupForm(ctx, 'deposited_data_files'));
            await frame.waitForURL(/drunmel/, { timeout: 30000 });
            await frame.waitForLoadState('load');
            await uploadEntry(ctx, path.join(ctx.testdata, 'entry-15000-v3.str'), keepBox);
            await frameShows(ctx, 'Kept as this session holds them', 60000, 'the report of the upload keeping the data');
            const report = await itemFrame(ctx).textContent('.upload_report');
            check(report.includes("Sample: the file's 2 rows not taken") && !report.includes('Data replaced'),
                  `the upload report does not keep the copy's samples:\n${report}`);
            await continueDeposition(ctx);
            // The file is the data file of the copy's shift list, which asks for it no more.
            const mark = await groupMark(ctx, 'assigned_chemical_shifts');
            check(!mark.includes('Shift file'), `the copy's shift group still asks for its file: ${mark}`);
        },
    },
    {
        name: 'copy deposited with its hand edits and a new code',
        needs: ['plovessin', 'casvary'],
        async run(ctx) {
            await openDepositPage(ctx);
            const page = await ctx.page.textContent('body');
            check(!page.includes('Shift file'), "the copy's deposit page asks for the shift file");
            await confirmDeposit(ctx);
            const code = await depositedCode(ctx);
            check(code !== ctx.original.code, `the copy was deposited under the code ${code} of the session it copies`);
            const star = fs.readFileSync(path.join(ctx.site, 'velk/sessions/qarn-velk', ctx.ufid, `qrn${code}.str`), 'latin1');
            const { title, sample } = ctx.copyEdits;
            check(new RegExp(`_Entry\\.Title\\s+(["']?)${title}\\1\\s*$`, 'm').test(star), "the archive lacks the copy's title");
            const frames = saveFrames(star).filter((f) => f.category === 'sample').map((f) => f.framecode);
            check(frames.includes(sample) && !frames.includes('unlabeled_sample'),
                  `the archive's samples are ${frames.join(', ')}`);
            check(star.includes(`$${sample}`), 'no experiment of the archive links the renamed sample');
            check(/^\s*_Assigned_chem_shift_list\.Data_file_name\s+(["']?)entry-15000-v3\.str\1\s*$/m.test(star),
                  "the archive's shift list names no data file");
        },
    },
];

module.exports = { steps };
