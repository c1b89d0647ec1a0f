// A small load client for the served site: many threads sending requests through lighttpd,
// each answer checked whole, with the request rate and latency percentiles of the run.
// Shared by the short load test and the longer run in bench/.
#pragma once

#include <algorithm>
#include <cctype>
#include <regex>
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

inline std::string UrlEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

inline std::string HtmlUnescape(std::string text)
{
    static const std::pair<const char*, const char*> refs[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&#039;", "'"}, {"&amp;", "&"}};
    for (const auto& [ref, c] : refs)
        for (size_t at; (at = text.find(ref)) != std::string::npos;) text.replace(at, std::strlen(ref), c);
    return text;
}

// An attribute of one tag ("" when absent); names compared without case.
inline std::string Attribute(const std::string& tag, const std::string& name)
{
    const std::regex re("\\s" + name + "\\s*=\\s*(\"([^\"]*)\"|'([^']*)'|([^\\s>]*))", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(tag, m, re)) return "";
    return HtmlUnescape(m[2].matched ? m[2].str() : m[3].matched ? m[3].str() : m[4].str());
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
    const std::regex formTag("<form\\b[^>]*>", std::regex::icase);
    std::smatch m;
    if (!std::regex_search(html, m, formTag)) return form;
    form.action = Attribute(m.str(), "action");
    const std::string rest = m.suffix();
    const std::regex field("<(input|select|textarea)\\b[^>]*>|</form>", std::regex::icase);
    for (auto it = std::sregex_iterator(rest.begin(), rest.end(), field); it != std::sregex_iterator(); ++it) {
        const std::string tag = it->str();
        if (tag.size() > 2 && tag[1] == '/') break;
        const std::string name = Attribute(tag, "name");
        if (name.empty()) continue;
        std::string kind = (*it)[1].str();
        std::transform(kind.begin(), kind.end(), kind.begin(), ::tolower);
        const size_t end = static_cast<size_t>(it->position() + it->length());
        if (kind == "input") {
            std::string type = Attribute(tag, "type");
            std::transform(type.begin(), type.end(), type.begin(), ::tolower);
            if (type == "submit" || type == "button" || type == "image" || type == "reset" || type == "file") continue;
            if ((type == "checkbox" || type == "radio") && !std::regex_search(tag, std::regex("\\schecked", std::regex::icase)))
                continue;
            form.fields.emplace_back(name, Attribute(tag, "value"));
        } else if (kind == "textarea") {
            const size_t close = rest.find("</", end);
            form.fields.emplace_back(name, HtmlUnescape(rest.substr(end, close - end)));
        } else {
            const size_t close = rest.find("</select", end);
            const std::string options = rest.substr(end, close - end);
            std::smatch o;
            std::string value;
            const std::regex selected("<option\\b[^>]*\\sselected[^>]*>", std::regex::icase);
            const std::regex first("<option\\b[^>]*>", std::regex::icase);
            if (std::regex_search(options, o, selected) || std::regex_search(options, o, first))
                value = Attribute(o.str(), "value");
            form.fields.emplace_back(name, value);
        }
    }
    return form;
}

// The first cell field of a group form's first category ("" when the form has none).
inline std::string FirstCellField(const Form& form)
{
    static const std::regex cell("_R0_C[0-9]+_T0");
    for (const auto& [name, value] : form.fields)
        if (std::regex_match(name, cell)) return name;
    return "";
}

// Starts a session as the browser does: sorbane, then the operation driver it refreshes to,
// which prepares the session's table file. The session id, "" on failure.
inline std::string StartSession(int port)
{
    const site_test::Answer a = site_test::Get(port, "/cgi-bin/qarn-velk/sorbane?context=deposit-en");
    const std::string id = RefreshedSession(a.body);
    if (id.empty()) return "";
    const size_t url = a.body.find("URL=") + 4;
    std::string next = HtmlUnescape(a.body.substr(url, a.body.find('"', url) - url));
    const size_t path = next.find("/cgi-bin/");
    if (path == std::string::npos) return "";
    const site_test::Answer driver = site_test::Get(port, next.substr(path));
    return driver.status == 200 ? id : "";
}

inline std::string GroupFormPath(const std::string& id, const std::string& group)
{
    return "/cgi-bin/qarn-velk/grenwick?action=new&grpid=" + group + "&ufid=" + UrlEncode(id) + "&context=deposit-en";
}

} // namespace load_test
