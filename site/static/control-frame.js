// Frame switching and the unsaved-changes guard of the deposition screen: the functions the
// top frameset page and the control frame (menu bar) call. Loaded by pages that prefer the
// static copy; the programs may also write the same functions into their pages.

var global_TracingOn = false;
var logString = "";

function trace(msg) {
    if (!global_TracingOn) return;
    if (typeof jsTrace !== "undefined" && jsTrace && jsTrace.send) {
        jsTrace.send(msg);
    } else {
        logString += msg + "\n";
    }
}

var isDOM = !!(typeof document !== "undefined" && document.getElementById);
var isIE4 = !!(typeof document !== "undefined" && document.all && !isDOM);
var isNS4 = !!(typeof document !== "undefined" && document.layers);
var isDyn = isDOM || isIE4 || isNS4;

// Sets the locations of sibling frames of the frame that holds the page, in argument order.
function setSiblingFrames(pairs) {
    for (var i = 0; i + 1 < pairs.length; i += 2) {
        parent.frames[pairs[i]].location.href = pairs[i + 1];
    }
}
function Display2(f1, hRef1, f2, hRef2) { setSiblingFrames([f1, hRef1, f2, hRef2]); }
function Display3(f1, hRef1, f2, hRef2, f3, hRef3) { setSiblingFrames([f1, hRef1, f2, hRef2, f3, hRef3]); }
function Display4(f1, hRef1, f2, hRef2, f3, hRef3, f4, hRef4) {
    setSiblingFrames([f1, hRef1, f2, hRef2, f3, hRef3, f4, hRef4]);
}

function getRefIn(doc, id) {
    if (!doc) return null;
    if (doc.getElementById) return doc.getElementById(id);
    if (doc.all) return doc.all[id];
    if (doc.layers) return doc.layers[id];
    return null;
}

function getRef(id) { return getRefIn(document, id); }

function getRefFromFrame(frameRef, id) {
    if (!frameRef) return null;
    return getRefIn(frameRef.document, id);
}

function isBlank(text) { return /^\s*$/.test(text); }

// True when a selection's options differ from their loaded state. The comparison starts at
// the first option when some option is selected by default, else at the second (the first
// one is then the browser's own initial choice).
function selectionModified(el) {
    var start = 1;
    for (var i = 0; i < el.options.length; i++) {
        if (el.options[i].defaultSelected) { start = 0; break; }
    }
    for (var j = start; j < el.options.length; j++) {
        if (el.options[j].selected !== el.options[j].defaultSelected) return true;
    }
    return false;
}

function form_is_modified(theForm) {
    for (var i = 0; i < theForm.elements.length; i++) {
        var el = theForm.elements[i];
        var type = (el.type || "").toLowerCase();
        if (type === "text" || type === "textarea" || type === "hidden") {
            if (!isBlank(el.value) && el.value !== el.defaultValue) return true;
        } else if (type === "checkbox" || type === "radio") {
            if (el.checked !== el.defaultChecked) return true;
        } else if (type === "select-one" || type === "select-multiple") {
            if (selectionModified(el)) return true;
        }
    }
    return false;
}

function discardChangesOK() {
    var itemFrame = top.frames.itemFrame;
    var theForm = itemFrame ? getRefFromFrame(itemFrame, "itemPageForm") : null;
    if (theForm && form_is_modified(theForm)) {
        return window.confirm("DISCARDING YOUR CHANGES (OK)?" + "\n" + "\n" +
                              "If not, Cancel and use the \"Save Changes\"\n" +
                              "button before leaving the page.");
    }
    return true;
}

function checkDirtyAndGotoURL(whichFrame, gotoUrl) {
    trace("checkDirtyAndGotoURL " + gotoUrl);
    if (discardChangesOK()) whichFrame.location.href = gotoUrl;
}
