// Browser side of the upload pages: while the upload program converts a file, the page
// asks the live-data program for the progress file of the session every few seconds and
// shows its legend and percentage; the flag that tells the page's confirmContinue() the
// depositor pressed "CONTINUE DEPOSITION", so that the form asks before the uploaded files
// are frozen; and a work-around that lets old Mac browsers post a file after an earlier
// request left a kept-alive connection half used.

var liveDataProgram = "/cgi-bin/qarn-velk/bixomer";
var uploadProgressTimer = null;
var uploadProgressSession = "";
var continueButtonText = "CONTINUE DEPOSITION";

// Set by the continue button, cleared by every other submit button of the form (pressing
// Enter in a field clicks the form's first button), so that only a press of the continue
// button asks. The page's confirmContinue() clears it again when the depositor cancels.
window.confirmClicked = false;
if (document.addEventListener) {
    document.addEventListener("click", function (evt) {
        var button = evt.target;
        if (!button || button.name !== "upload_submit" || String(button.type).toLowerCase() !== "submit") return;
        window.confirmClicked = button.value === continueButtonText;
    }, true);
}

function uploadProgressElement() {
    var box = document.getElementById("uploadProgressBox");
    if (box) return box;
    box = document.createElement("div");
    box.setAttribute("id", "uploadProgressBox");
    box.className = "progress_box";
    box.innerHTML = "<p class='progress_legend' id='uploadProgressLegend'>Sending the file ...</p>" +
                    "<div class='progress_frame'><div class='progress_bar' id='uploadProgressBar'" +
                    " style='width:0%'></div></div>" +
                    "<p class='progress_value' id='uploadProgressValue'></p>";
    (document.body || document.documentElement).appendChild(box);
    return box;
}

function showUploadProgress(legend, value) {
    uploadProgressElement();
    document.getElementById("uploadProgressLegend").textContent = legend;
    var bar = document.getElementById("uploadProgressBar");
    var valueText = document.getElementById("uploadProgressValue");
    if (value >= 0) {
        bar.style.width = Math.min(value, 100) + "%";
        valueText.textContent = value + "%";
    } else {
        valueText.textContent = "";
    }
}

function textOf(xml, tag) {
    var el = xml ? xml.getElementsByTagName(tag)[0] : null;
    return el ? (el.textContent || "") : "";
}

function uploadProgressPollOnce() {
    if (typeof XMLHttpRequest === "undefined") return;
    var request = new XMLHttpRequest();
    request.open("GET", liveDataProgram + "?queryType=progress_bar&ufid=" +
                 encodeURIComponent(uploadProgressSession), true);
    request.onreadystatechange = function () {
        if (request.readyState !== 4 || request.status !== 200) return;
        var value = parseInt(textOf(request.responseXML, "value"), 10);
        showUploadProgress(textOf(request.responseXML, "legend"), isNaN(value) ? -1 : value);
        if (value >= 100) uploadProgressStopPolling();
    };
    request.send(null);
}

function uploadProgressStartPolling(ufid, periodMs) {
    uploadProgressSession = ufid;
    uploadProgressStopPolling();
    if (document.body) uploadProgressElement();
    uploadProgressTimer = window.setInterval(uploadProgressPollOnce, periodMs > 0 ? periodMs : 2000);
}

function uploadProgressStopPolling() {
    if (uploadProgressTimer !== null) window.clearInterval(uploadProgressTimer);
    uploadProgressTimer = null;
}

// Some Mac browsers hang when they post a file over a connection kept alive from an earlier
// request; a small synchronous request that the server answers with "Connection: close"
// makes them open a fresh one for the upload.
function preventBrokenMacFileUpload() {
    if (!/Mac/.test(navigator.userAgent) || typeof XMLHttpRequest === "undefined") return;
    try {
        var request = new XMLHttpRequest();
        request.open("GET", "/qarn-velk/close-connection.txt", false);
        request.send(null);
    } catch (ignored) {
        // The upload goes on whether or not the extra request worked.
    }
}
