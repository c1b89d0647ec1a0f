// Tree menu of the category list (the left frame): expanding and collapsing the data
// groups, the highlight bar, the deposit button of the control frame, and the link to a
// group's form behind the unsaved-changes guard. The open or closed state of each branch is
// kept as attributes of "persistenceDiv" in the control frame, which is never reloaded, so
// that it survives every reload of the list.

var global_TracingOn = false;
var logString = "";
var velkHomePath = "/qarn-velk/";
var groupFormProgram = "/cgi-bin/qarn-velk/grenwick";
var TEXT_NODE_TYPE_NUM = 3;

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

if (typeof document !== "undefined" && document.images) {
    var checkImg = new Image();   checkImg.src = velkHomePath + "icons/check.gif";
    var nocheckImg = new Image(); nocheckImg.src = velkHomePath + "icons/nocheck.gif";
    var plusImg = new Image();    plusImg.src = velkHomePath + "icons/plus.gif";
    var minusImg = new Image();   minusImg.src = velkHomePath + "icons/minus.gif";
}

function getRefIn(doc, id) {
    if (!doc) return null;
    if (doc.getElementById) return doc.getElementById(id);
    if (doc.all) return doc.all[id];
    if (doc.layers) return doc.layers[id];
    return null;
}

function controlFrame() {
    return (top && top.frames && top.frames.control) ? top.frames.control : null;
}

function getRef(id) { return getRefIn(document, id); }
function getRefFromFrame(frameRef, id) { return frameRef ? getRefIn(frameRef.document, id) : null; }
function getPersistentRef(id) { return getRefFromFrame(controlFrame(), id); }
function getSty(id) {
    var el = getRef(id);
    return el ? (el.style || el) : null;
}

function setDepositButtonText(newVal) {
    var link = getPersistentRef("Deposit_Entry_Link");
    if (!link) return;
    for (var node = link.firstChild; node; node = node.nextSibling) {
        if (node.nodeType === TEXT_NODE_TYPE_NUM) { node.nodeValue = newVal; break; }
    }
    var hidden = newVal === "" || newVal === "." || newVal === "?";
    link.style.display = hidden ? "none" : "inline";
}

// Replaces one property of the element's style attribute, or puts it in front.
function changeOneStyle(widget, styleName, styleVal) {
    var current = widget.getAttribute("style") || "";
    var pattern = new RegExp("(^|;)\\s*" + styleName + "\\s*:[^;]*", "i");
    var setting = styleName + ":" + styleVal;
    if (pattern.test(current)) {
        current = current.replace(pattern, function (whole, lead) { return lead + setting; });
    } else {
        current = setting + ";" + current;
    }
    widget.setAttribute("style", current);
}

function persistenceDiv(create) {
    var frame = controlFrame();
    if (!frame || !frame.document) return null;
    var div = getRefIn(frame.document, "persistenceDiv");
    if (!div && create && frame.document.body) {
        div = frame.document.createElement("div");
        div.setAttribute("id", "persistenceDiv");
        div.style.display = "none";
        frame.document.body.appendChild(div);
    }
    return div;
}

function persistentGlobalGet(id) {
    var div = persistenceDiv(false);
    return div ? div.getAttribute(id) : null;
}

function persistentGlobalSet(id, val) {
    var div = persistenceDiv(true);
    if (div) div.setAttribute(id, val);
}

function collapseElementDisplay(par, child, img) {
    if (child) child.style.display = "none";
    if (img) { img.setAttribute("src", velkHomePath + "icons/plus.gif"); img.setAttribute("alt", "+"); }
    if (par) par.setAttribute("expandFlg", "0");
}

function expandElementDisplay(par, child, img) {
    if (child) child.style.display = "block";
    if (img) { img.setAttribute("src", velkHomePath + "icons/minus.gif"); img.setAttribute("alt", "-"); }
    if (par) par.setAttribute("expandFlg", "1");
}

function changeAllChildrenClasses(obj, newClass) {
    if (!obj || obj.nodeType !== 1) return;
    obj.className = newClass;
    for (var c = obj.firstChild; c; c = c.nextSibling) changeAllChildrenClasses(c, newClass);
}

function moveHighlightBarTo(id) {
    var previous = persistentGlobalGet("highlightBarId");
    if (previous) changeAllChildrenClasses(getRef(previous), "treeMenuNotHighlight");
    var entry = getRef(id);
    if (entry) changeAllChildrenClasses(entry, "treeMenuHighlight");
    persistentGlobalSet("highlightBarId", id);
}

function expandParts(link) {
    return {
        block: getRef(link.getAttribute("expandBlock")),
        img: getRef(link.getAttribute("expandImg"))
    };
}

function toggleElementDisplay(id) {
    var link = getRef(id);
    if (!link) return;
    var parts = expandParts(link);
    if (link.getAttribute("expandFlg") === "1") {
        collapseElementDisplay(link, parts.block, parts.img);
        persistentGlobalSet(id, "0");
    } else {
        expandElementDisplay(link, parts.block, parts.img);
        persistentGlobalSet(id, "1");
    }
}

function elementDisplayOn(id) {
    var link = getRef(id);
    if (link && link.getAttribute("expandFlg") !== "1") toggleElementDisplay(id);
}

function setupOnFirstLoad(thisNode, outermostRecursion) {
    if (!persistenceDiv(true)) return;
    if (!thisNode) return;
    if (thisNode.nodeType === 1 && thisNode.getAttribute("expandBlock")) {
        var parts = expandParts(thisNode);
        if (persistentGlobalGet(thisNode.getAttribute("id")) === "1") {
            expandElementDisplay(thisNode, parts.block, parts.img);
        } else {
            collapseElementDisplay(thisNode, parts.block, parts.img);
        }
    }
    for (var c = thisNode.firstChild; c; c = c.nextSibling) setupOnFirstLoad(c, false);
    if (outermostRecursion) {
        var highlighted = persistentGlobalGet("highlightBarId");
        if (highlighted) moveHighlightBarTo(highlighted);
    }
}

function checkDirtyAndGotoSF(ufId, groupName, sfId, highlightId) {
    var groupDisplayURL = groupFormProgram + "?ufid=" + encodeURIComponent(ufId) +
        "&grpid=" + encodeURIComponent(groupName) + "&rowid=0&action=new&sfidURL=" +
        encodeURIComponent(sfId);
    var confirmedOK = top.control.discardChangesOK();
    if (confirmedOK) {
        top.frames.itemFrame.location = groupDisplayURL;
        moveHighlightBarTo(highlightId);
    }
}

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
