// A small load client for the served site: many threads sending requests through lighttpd,
// each answer checked whole, with the request rate and latency percentiles of the run.
// Shared by the short load test and the longer run in bench/.
#pragma once

#include <algorithm>
#include <cctype>
#include <utility>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../site/SiteServer.h"
#include "WebEscape.h"

namespace load_test {

// One request of a worker; `done` says whether the answer is complete and right.
struct Request {
    std::string path;
    std::string form; // posted when not empty
    std::function<bool(const site_test::Answer&)> done;
};

struct LoadResult {
    long requests = 0;
    long failures = 0;
    std::vector<std::string> failureSamples; // a few failed answers, for the message
    double seconds = 0;
    std::vector<double> latenciesMs;

    double perSecond() const { return seconds > 0 ? requests / seconds : 0; }
    double percentile(double p) const
    {
        if (latenciesMs.empty()) return 0;
        std::vector<double> sorted = latenciesMs;
        std::sort(sorted.begin(), sorted.end());
        const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * sorted.size()));
        return sorted[at];
    }
};

// Runs `workers` threads; worker w sends next(w, i) for i = 0, 1, ... until it returns an
// empty path or the time is up (a time of zero: until the requests run out).
inline LoadResult RunLoad(int port, int workers, std::chrono::milliseconds time,
                      const std::function<Request(int worker, int index)>& next)
{
    LoadResult result;
    std::mutex m;
    const auto start = std::chrono::steady_clock::now();
    const auto until = start + time;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&, w] {
            std::vector<double> latencies;
            long failures = 0;
            std::vector<std::string> samples;
            for (int i = 0;; ++i) {
                if (time.count() > 0 && std::chrono::steady_clock::now() >= until) break;
                const Request r = next(w, i);
                if (r.path.empty()) break;
                const auto t0 = std::chrono::steady_clock::now();
                const site_test::Answer a =
                    r.form.empty() ? site_test::Get(port, r.path) : site_test::Post(port, r.path, r.form);
                latencies.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                if (a.status != 200 || !r.done(a)) {
                    ++failures;
                    if (samples.size() < 3) samples.push_back(r.path + " -> " + std::to_string(a.status) + "\n" + a.body.substr(0, 600));
                }
            }
            std::lock_guard<std::mutex> lock(m);
            result.requests += static_cast<long>(latencies.size());
            result.failures += failures;
            result.latenciesMs.insert(result.latenciesMs.end(), latencies.begin(), latencies.end());
            for (auto& s : samples)
                if (result.failureSamples.size() < 5) result.failureSamples.push_back(std::move(s));
        });
    }
    for (auto& t : threads) t.join();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

inline bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The session id of sorbane's refresh page ("" when the answer has none).
inline std::string RefreshedSession(const std::string& page)
{
    const size_t at = page.find("URL=");
    const size_t start = at == std::string::npos ? at : page.find("ufid=", at);
    if (start == std::string::npos) return "";
    const size_t end = page.find_first_of("&\"", start);
    return page.substr(start + 5, end - start - 5);
}

// Whole answers of the programs the load runs.
inline bool WholeRefreshPage(const site_test::Answer& a)
{
    return !RefreshedSession(a.body).empty() && EndsWith(a.body, "</html>\n");
}
inline bool WholeProgress(const site_test::Answer& a)
{
    return a.body.rfind("<?xml", 0) == 0 && EndsWith(a.body, "</progressbar>\n");
}
inline bool WholeHelp(const site_test::Answer& a) { return a.body.find("sorbane?ufid=") != std::string::npos && EndsWith(a.body, "</HTML>\n"); }
inline bool WholeDescription(const site_test::Answer& a) { return EndsWith(a.body, "</BODY>\n</HTML>\n"); }

// ---- the form cycle: grenwick draws a group's form, folweth stores the posted form.

inline bool ProgramPresent(const std::string& cgiDir, const std::string& program)
{
    return access((cgiDir + "/" + program).c_str(), X_OK) == 0;
}

// The form cycle runs once the session chain to the forms and both form programs are built.
inline bool FormCycleAvailable(const std::string& cgiDir)
{
    for (const char* p : {"sorbane", "ovinrod", "grenwick", "folweth"})
        if (!ProgramPresent(cgiDir, p)) return false;
    return true;
}

inline std::string UrlEncode(const std::string& text) { return url_encode(text); }

inline std::string HtmlUnescape(std::string text)
{
    static const std::pair<const char*, const char*> refs[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#039;", "'"}, {"&amp;", "&"}};
    for (const auto& [ref, c] : refs)
        for (size_t at; (at = text.find(ref)) != std::string::npos;) text.replace(at, std::strlen(ref), c);
    return text;
}

inline std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// An attribute of one tag ("" when absent, "1" for a bare name like CHECKED); names compared
// without case. The tag runs from "<" to ">".
inline std::string Attribute(const std::string& tag, const std::string& name)
{
    const std::string lower = Lower(tag);
    const std::string wanted = Lower(name);
    size_t i = lower.find_first_of(" \t\r\n");
    while (i != std::string::npos && i < lower.size()) {
        i = lower.find_first_not_of(" \t\r\n", i);
        if (i == std::string::npos || lower[i] == '>') break;
        const size_t nameEnd = lower.find_first_of(" \t\r\n=>", i);
        const std::string attr = lower.substr(i, nameEnd - i);
        size_t j = lower.find_first_not_of(" \t\r\n", nameEnd);
        std::string value = "1";
        if (j != std::string::npos && lower[j] == '=') {
            j = lower.find_first_not_of(" \t\r\n", j + 1);
            if (j == std::string::npos) break;
            size_t valueEnd;
            if (tag[j] == '"' || tag[j] == '\'') {
                valueEnd = tag.find(tag[j], j + 1);
                value = tag.substr(j + 1, valueEnd - j - 1);
                if (valueEnd != std::string::npos) ++valueEnd;
            } else {
                valueEnd = lower.find_first_of(" \t\r\n>", j);
                value = tag.substr(j, valueEnd - j);
            }
            i = valueEnd;
        } else {
            i = j;
        }
        if (attr == wanted) return HtmlUnescape(value);
    }
    return "";
}

// The next tag named one of `names` (lower case, without "<") at or after `from`, in a page
// whose lower-case copy is `lower`: its start, or npos.
inline size_t NextTag(const std::string& lower, size_t from, std::initializer_list<const char*> names, std::string* which)
{
    for (size_t at = lower.find('<', from); at != std::string::npos; at = lower.find('<', at + 1)) {
        for (const char* n : names) {
            const size_t len = std::strlen(n);
            if (lower.compare(at + 1, len, n) == 0 &&
                (at + 1 + len >= lower.size() || std::strchr(" \t\r\n>", lower[at + 1 + len]) != nullptr)) {
                *which = n;
                return at;
            }
        }
    }
    return std::string::npos;
}

struct Form {
    std::string action;
    std::vector<std::pair<std::string, std::string>> fields; // what a browser posts, in order
    std::string& operator[](const std::string& name)
    {
        for (auto& f : fields)
            if (f.first == name) return f.second;
        fields.emplace_back(name, "");
        return fields.back().second;
    }
    const std::string* find(const std::string& name) const
    {
        for (const auto& f : fields)
            if (f.first == name) return &f.second;
        return nullptr;
    }
    std::string Encoded() const
    {
        std::string body;
        for (const auto& [n, v] : fields) body += (body.empty() ? "" : "&") + UrlEncode(n) + "=" + UrlEncode(v);
        return body;
    }
};

// The first form of a page with the values a browser would post unchanged (no button).
inline Form ParseForm(const std::string& html)
{
    Form form;
    const std::string lower = Lower(html);
    std::string kind;
    size_t at = NextTag(lower, 0, {"form"}, &kind);
    if (at == std::string::npos) return form;
    size_t end = html.find('>', at);
    form.action = Attribute(html.substr(at, end - at + 1), "action");
    while ((at = NextTag(lower, end, {"input", "select", "textarea", "/form"}, &kind)) != std::string::npos &&
           kind != "/form") {
        end = html.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = html.substr(at, end - at + 1);
        const std::string name = Attribute(tag, "name");
        if (name.empty()) continue;
        if (kind == "input") {
            const std::string type = Lower(Attribute(tag, "type"));
            if (type == "submit" || type == "button" || type == "image" || type == "reset" || type == "file") continue;
            if ((type == "checkbox" || type == "radio") && Attribute(tag, "checked").empty()) continue;
            form.fields.emplace_back(name, Attribute(tag, "value"));
        } else if (kind == "textarea") {
            const size_t close = lower.find("</textarea", end);
            form.fields.emplace_back(name, HtmlUnescape(html.substr(end + 1, close - end - 1)));
        } else {
            const size_t close = lower.find("</select", end);
            std::string value;
            bool chosen = false;
            std::string option;
            for (size_t o = NextTag(lower, end, {"option"}, &option); o != std::string::npos && o < close;
                 o = NextTag(lower, o + 1, {"option"}, &option)) {
                const std::string optionTag = html.substr(o, html.find('>', o) - o + 1);
                if (!Attribute(optionTag, "selected").empty() || !chosen) value = Attribute(optionTag, "value");
                if (!Attribute(optionTag, "selected").empty()) break;
                chosen = true;
            }
            form.fields.emplace_back(name, value);
        }
    }
    return form;
}

// The first cell field of a group form's first category ("" when the form has none).
inline std::string FirstCellField(const Form& form)
{
    for (const auto& [name, value] : form.fields)
        if (name.rfind("_R0_C", 0) == 0 && name.size() > 8 && name.compare(name.size() - 3, 3, "_T0") == 0 &&
            name.find_first_not_of("0123456789", 5) == name.size() - 3)
            return name;
    return "";
}

// Starts a session as the browser does: sorbane, then the operation driver it refreshes to,
// which prepares the session's table file and redirects to the frameset. The session id, "" on failure.
inline std::string StartSession(int port)
{
    const site_test::Answer a = site_test::Get(port, "/cgi-bin/qarn-velk/sorbane?context=deposit-en");
    const std::string id = RefreshedSession(a.body);
    if (id.empty()) return "";
    const size_t url = a.body.find("URL=") + 4;
    std::string next = HtmlUnescape(a.body.substr(url, a.body.find('"', url) - url));
    const size_t path = next.find("/cgi-bin/");
    if (path == std::string::npos) return "";
    // The operation driver answers with a page or redirects on to the frameset.
    const site_test::Answer driver = site_test::Get(port, next.substr(path));
    return driver.status == 200 || driver.status == 302 ? id : "";
}

inline std::string GroupFormPath(const std::string& id, const std::string& group)
{
    return "/cgi-bin/qarn-velk/grenwick?action=new&grpid=" + group + "&ufid=" + UrlEncode(id) + "&context=deposit-en";
}

} // namespace load_test
