// Browser side of a data-group form: the hidden choice lists paired with their text fields,
// the checks before the form is posted, the buttons the page reveals once this script runs,
// the previous-entry question, the unsaved-changes marks and the contact look-up by e-mail
// address (answered by the live-data program). Plain JavaScript, no library.

var deleteSubmit = false;
var viewModeQuestionPending = false;
var liveDataProgram = "/cgi-bin/qarn-velk/bixomer";
var cellNamePattern = /^(ALT)?_R(\d+)_C(\d+)_T(\d+)$/;

// ---- pop-up help

function explainWindow(windWid, windHei, address, title) {
    var left = 100;
    var topPos = 100;
    if (typeof screen !== "undefined" && screen.width && screen.height) {
        left = (screen.width - windWid) / 2;
        topPos = (screen.height - windHei) / 2;
    }
    window.open(address, title, "width=" + windWid + ",height=" + windHei + ",top=" + topPos +
                ",left=" + left + ",scrollbars=yes");
}

// ---- posting the form

// The buttons are drawn hidden so that a browser without scripts cannot post a form whose
// checks did not run.
function enableAllSubmits() {
    var buttons = document.getElementsByClassName ? document.getElementsByClassName("submit_buttons") : [];
    for (var i = 0; i < buttons.length; i++) buttons[i].style.display = "inline";
    var forms = document.forms;
    for (var f = 0; f < forms.length; f++) {
        for (var e = 0; e < forms[f].elements.length; e++) {
            var el = forms[f].elements[e];
            if ((el.type === "submit" || el.type === "reset") && el.style.display === "none") {
                el.style.display = "inline";
            }
        }
    }
}

function submitValidate() {
    if (deleteSubmit) {
        deleteSubmit = false;
        return window.confirm("Delete this section and every value in it?");
    }
    var form = document.getElementById ? document.getElementById("itemPageForm") : null;
    if (form && form.fromExistingQARN && radioValue(form.fromExistingQARN) === "yes" &&
        form.fromExistingQARNNumber && !/^\d+$/.test(form.fromExistingQARNNumber.value)) {
        window.alert("Enter the accession number of the QARN entry used (digits only).");
        return false;
    }
    return true;
}

function radioValue(group) {
    if (!group) return "";
    if (group.length === undefined) return group.checked ? group.value : "";
    for (var i = 0; i < group.length; i++) if (group[i].checked) return group[i].value;
    return "";
}

// ---- a choice list paired with a text field

// The controls name a list and its text field in either order (some pass the list first,
// others the text field first): each handler below tells them apart by their types, so that
// the pair works whichever order its control writes.
function isChoiceList(field) {
    return !!field && typeof field.type === "string" && field.type.indexOf("select") === 0;
}

function choicePair(first, second) {
    if (isChoiceList(second) && !isChoiceList(first)) return { list: second, text: first };
    return { list: first, text: second };
}

// The list shown now, so that a click elsewhere closes it and only one is open at a time.
var openChoiceList = null;
var choiceListToggled = false;

// Shows the list just below its text field; the list takes the focus unless the depositor
// is typing in the text field, whose caret stays there.
function showList(selectField, textField, takeFocus) {
    if (openChoiceList && openChoiceList !== selectField) hideList(openChoiceList);
    selectField.style.visibility = "visible";
    selectField.style.display = "block";
    selectField.style.zIndex = "10";
    if (textField && textField.getBoundingClientRect && textField.offsetParent) {
        var under = textField.getBoundingClientRect();
        selectField.style.left = "0px";
        selectField.style.top = "0px";
        var at = selectField.getBoundingClientRect();
        selectField.style.left = (under.left - at.left) + "px";
        selectField.style.top = (under.bottom - at.top) + "px";
    }
    openChoiceList = selectField;
    if (takeFocus) selectField.focus();
}

function hideList(selectField) {
    selectField.style.visibility = "hidden";
    selectField.style.display = "none";
    if (openChoiceList === selectField) openChoiceList = null;
}

function listShown(selectField) {
    return selectField.style.display !== "none" && selectField.style.visibility !== "hidden";
}

function selectedValues(selectField) {
    var values = [];
    for (var i = 0; i < selectField.options.length; i++) {
        var option = selectField.options[i];
        if (option.selected && option.value !== "?") values.push(option.value);
    }
    return values;
}

// Copies the chosen entries of the list into its text field.
function AddToTextbox(first, second) {
    var pair = choicePair(first, second);
    if (!isChoiceList(pair.list) || !pair.text) return;
    pair.text.value = selectedValues(pair.list).join(",");
}

// Opens the list, or closes it when it is open. A pair whose field is disabled stays closed:
// the value is not the depositor's to change.
function InvokeSelect(first, second) {
    var pair = choicePair(first, second);
    if (!isChoiceList(pair.list) || !pair.list.style) return;
    choiceListToggled = true;
    if (listShown(pair.list)) {
        hideList(pair.list);
        return;
    }
    if (pair.list.disabled || (pair.text && pair.text.disabled)) return;
    var typing = !!pair.text && document.activeElement === pair.text;
    showList(pair.list, pair.text, !typing);
}

function HideListBox(first, second) {
    var pair = choicePair(first, second);
    if (!isChoiceList(pair.list)) return;
    AddToTextbox(pair.list, pair.text);
    hideList(pair.list);
}

function doBlur(selectField) {
    if (selectField && selectField.style && selectField.multiple) hideList(selectField);
}

// A click outside the open list and its text field closes the list; the click that opened
// it (on the text field or the "v" button) does not.
if (typeof document !== "undefined" && document.addEventListener) {
    document.addEventListener("click", function (evt) {
        var toggled = choiceListToggled;
        choiceListToggled = false;
        if (toggled || !openChoiceList) return;
        var target = evt.target;
        if (openChoiceList === target || (openChoiceList.contains && openChoiceList.contains(target))) return;
        hideList(openChoiceList);
    });
}

// Typing in the text field selects the matching entry of the list, or adds it.
function fieldCopyToSelect(labelFlg, oldVal, selectField, textValue) {
    if (labelFlg && typeof validateLabel === "function") {
        // A label refused goes back to the old one, in the text field and in the list.
        var checked = { value: textValue };
        if (validateLabel(checked, oldVal) === false) {
            var text = selectField && selectField.form && selectField.form.elements
                ? selectField.form.elements["ALT" + selectField.name] : null;
            if (text) text.value = checked.value;
            textValue = checked.value;
        }
    }
    if (!selectField || !selectField.options) return;
    var found = false;
    for (var i = 0; i < selectField.options.length; i++) {
        var match = selectField.options[i].value.toLowerCase() === String(textValue).toLowerCase();
        selectField.options[i].selected = match;
        if (match) found = true;
    }
    if (!found && textValue !== "") {
        var option = new Option(textValue, textValue, true, true);
        selectField.options[selectField.options.length] = option;
    }
}

function keyOf(evt) {
    evt = evt || window.event;
    return evt ? (evt.key || evt.keyCode) : null;
}

// In the text field: the down arrow opens the list and moves into it; any other key is the
// depositor typing a value of their own (or leaving the field), which closes the list.
function KeyDown(evt, first, second) {
    var pair = choicePair(first, second);
    if (!isChoiceList(pair.list)) return;
    var key = keyOf(evt);
    if (key === "ArrowDown" || key === 40) {
        if (pair.list.disabled || (pair.text && pair.text.disabled)) return;
        showList(pair.list, pair.text, true);
    } else if (listShown(pair.list)) {
        hideList(pair.list);
    }
}

function selectBoxKeyDown(evt, first, second) {
    var pair = choicePair(first, second);
    var key = keyOf(evt);
    if (key === "Escape" || key === 27) {
        hideList(pair.list);
        if (pair.text) pair.text.focus();
    }
}

function selectBoxKeyUp(evt, first, second) {
    var pair = choicePair(first, second);
    var key = keyOf(evt);
    if (key === "Enter" || key === 13) {
        HideListBox(pair.list, pair.text);
        if (pair.text) pair.text.focus();
    }
}

function selectBoxKeyPress(evt, first, second) {
    var key = keyOf(evt);
    if (key === "Enter" || key === 13) {
        if (evt && evt.preventDefault) evt.preventDefault();
        return false;
    }
    return true;
}

// A plain list (no free text of its own): its choice also goes into the twin field when
// the form has one, so that the twin does not override the new choice with an old text.
function selectMoveToField(first, second) {
    var pair = choicePair(first, second);
    if (!isChoiceList(pair.list) || !pair.text || !pair.text.form) return;
    pair.text.value = selectedValues(pair.list).join(",");
}

// ---- saveframe labels

// A label another frame of the entry uses is refused: the field goes back to the label it held
// (an emptied field would be saved as a frame without its name); false when refused. Labels are
// compared as frame names are (the form reader and the archive compare them so): as one word,
// a blank or tab counting as "_", and without regard to letter case; the field's own label,
// written so in other ways, is still its own.
function frameNameKey(label) {
    return String(label).replace(/[ \t\r\n]/g, "_").toLowerCase();
}

function validateLabel(selfWidget, oldVal) {
    var labels = (typeof prevLabels !== "undefined") ? prevLabels : [];
    var value = String(selfWidget.value);
    var typed = frameNameKey(value);
    if (value === oldVal || typed === frameNameKey(oldVal)) return true;
    for (var i = 0; i < labels.length; i++) {
        if (frameNameKey(labels[i]) === typed) {
            window.alert("The label " + value + " is already in use elsewhere in this entry.\n" +
                         "Labels must be unique within the entry.");
            selfWidget.value = oldVal;
            return false;
        }
    }
    return true;
}

// ---- the previous-entry question

function showBlock(id, on) {
    var el = document.getElementById ? document.getElementById(id) : null;
    if (el) el.style.display = on ? "block" : "none";
}

function viewModeHack(name) {
    if (!viewModeQuestionPending) return;
    showBlock("fromExistingQARNDiv", true);
}

function existingQARNRefHack() {
    var form = document.getElementById ? document.getElementById("itemPageForm") : null;
    var answer = form ? radioValue(form.fromExistingQARN) : "";
    showBlock("fromExistingQARNNumberDiv", answer === "yes");
}

function validateNumberOnly(field) {
    var ok = /^\s*\d+\s*$/.test(field.value);
    showBlock("intOnlyErrorDiv", !ok);
    if (!ok) field.value = "0";
    return ok;
}

// ---- unsaved changes and the contact look-up

function maybeBecomeDirty(evt, field) {
    var key = keyOf(evt);
    if (key === "Tab" || key === 9) return;
    field.setAttribute("isDirty", "T");
}

function certainlyBecomeDirty(field) {
    field.setAttribute("isDirty", "T");
}

function enclosing(node, tagName) {
    while (node && node.nodeName !== tagName) node = node.parentNode;
    return node;
}

function normalise(text) {
    return String(text).replace(/_/g, " ").replace(/\s+/g, " ").replace(/^\s+|\s+$/g, "").toLowerCase();
}

// The label of the column that holds `cell`, read from the table's label row.
function columnLabel(table, cell) {
    var index = cell.cellIndex;
    for (var r = 0; r < table.rows.length; r++) {
        var labelCell = table.rows[r].cells[index];
        if (labelCell && /_label/.test(labelCell.className)) {
            return normalise(labelCell.textContent || labelCell.innerText || "");
        }
    }
    return "";
}

// Fills the empty fields of the contact's row with the record the site knows for the
// typed address; fields that already hold a value are left as the depositor typed them.
function fillContactRow(field, record) {
    var row = enclosing(field, "TR");
    var table = enclosing(row, "TABLE");
    if (!row || !table) return;
    var inputs = row.getElementsByTagName("INPUT");
    for (var i = 0; i < inputs.length; i++) {
        var input = inputs[i];
        if (input === field || !cellNamePattern.test(input.name) || input.type !== "text") continue;
        if (input.value !== "" && input.value !== "?") continue;
        var label = columnLabel(table, enclosing(input, "TD"));
        if (label !== "" && record.hasOwnProperty(label)) input.value = record[label];
    }
}

function parseContact(xml) {
    var record = {};
    var holder = xml ? xml.getElementsByTagName("Contact_person")[0] : null;
    if (!holder) return null;
    for (var c = holder.firstChild; c; c = c.nextSibling) {
        if (c.nodeType !== 1) continue;
        var value = c.textContent || "";
        if (value !== "?") record[normalise(c.nodeName)] = value;
    }
    return record;
}

// The session the page belongs to: contact records are answered only inside a session.
function sessionOfPage() {
    var holder = document.getElementById("myHiddenUFID");
    return holder ? (holder.getAttribute("myUFID") || "") : "";
}

function getContactIfDirty(field, rowNumber) {
    if (field.getAttribute("isDirty") !== "T") return;
    field.setAttribute("isDirty", "F");
    if (!/@/.test(field.value) || typeof XMLHttpRequest === "undefined") return;
    var request = new XMLHttpRequest();
    request.open("GET", liveDataProgram + "?queryType=contact_email&arg1=" + encodeURIComponent(field.value) +
                 "&ufid=" + encodeURIComponent(sessionOfPage()), true);
    request.onreadystatechange = function () {
        if (request.readyState !== 4 || request.status !== 200) return;
        var record = parseContact(request.responseXML);
        if (record) fillContactRow(field, record);
    };
    request.send(null);
}
