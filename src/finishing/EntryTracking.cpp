// The entry-tracking insert: the values are collected from row 0 of Entry, Assembly and the
// first two contact rows and reach the script on its standard input, where no length of a
// title or a name is too long for it.
#include "EntryTracking.h"

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "ArchiveFiles.h"
#include "CifFileObj.h"
#include "CifString.h"
#include "ISTable.h"
#include "MailAddress.h"
#include "ProgramRunner.h"
#include "TableCells.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

const char kPython[] = "/usr/bin/python";

// The insert script's option that makes it read its values from its standard input, and the
// names its records there go by (the long forms of -a, -b, -r, -c, -d, -e, -s and -t).
const char kValuesOnInput[] = "--values-on-stdin";
struct TrackingOptions {
    const char* depCode;
    const char* accession;
    const char* restartId;
    const char* contact;
    const char* secondContact;
    const char* emails;
    const char* release;
    const char* title;
};
constexpr TrackingOptions kTrackingOptions = {"deposition-code", "accession", "restart-id", "contact",
                                              "second-contact",  "emails",    "release",    "title"};

bool is_set(const std::string& v) { return !is_null_value(v); }

// Row of the column, "" when the column is missing.
std::string cell_of(ISTable* t, const char* column, int row)
{
    return cell_ptr(t, t->GetColumnIndex(column), row);
}

// "Family, Given", or whichever of the two is set.
std::string contact_name(ISTable* contacts, int row)
{
    const std::string family = cell_of(contacts, "Family_name", row);
    const std::string given = cell_of(contacts, "Given_name", row);
    std::string name = is_set(family) ? family : "";
    if (is_set(given)) name += name.empty() ? given : ", " + given;
    return name;
}

// The release for the tracking system: "Pub" unless the depositor asked otherwise.
std::string release_code(const std::string& requested, const std::string& date)
{
    if (requested.empty() || requested == "HOLD FOR PUBLICATION") return "Pub";
    if (requested == "RELEASE NOW") return date.empty() ? "Pub" : date;
    return requested;
}

// The deposition code the tracking row is of.
std::string tracked_code(ISTable* entry)
{
    const std::string code = cell_of(entry, "Assigned_QARN_deposition_code", 0);
    return code.empty() ? "PLACEHOLDER" : code;
}

std::string tracking_script() { return std::string(VELK_QARN_LOCAL_BIN) + "/sklendor.py"; }

ISTable* usable_contacts(CifFileObj* tableFile, const char* blockId)
{
    ISTable* contacts = tableFile->GetTablePtr(blockId, "Contact_person");
    if (contacts == nullptr) {
        jeq_log_message(1, "add_to_zemt(): No contact_person table");
        throw std::runtime_error("no contact_person table in fobj");
    }
    for (const char* column : {"Email_address", "Given_name", "Family_name"}) {
        if (contacts->GetColumnIndex(column) < 0) {
            jeq_log_message(1, "add_to_zemt(): bad contact_person table, no cookie");
            throw std::runtime_error("bad contact_person table in fobj: columns missing");
        }
    }
    if (contacts->GetNumRows() < 1) {
        jeq_log_message(1, "add_to_zemt(): bad contact_person table, no rows");
        throw std::runtime_error("bad contact_person table in fobj: rows missing");
    }
    return contacts;
}

} // namespace

void add_to_zemt(CifFileObj* tableFile, const char* blockId, const char*, const char*,
                 const char* restartId, const char* logName)
{
    ISTable* entry = tableFile->GetTablePtr(blockId, "Entry");
    if (entry == nullptr) {
        jeq_log_message(1, "add_to_zemt(): No entry table");
        throw std::runtime_error("no entry table in fobj");
    }
    const std::string date = cell_of(entry, "Submission_date", 0);
    const std::string release = release_code(cell_of(entry, "Dep_release_code_nmr_exptl", 0), date);
    std::string accession = cell_of(entry, "Assigned_QARN_ID", 0);
    if (accession.empty()) accession = "PLACEHOLDER";
    const std::string depCode = tracked_code(entry);
    std::string title = "NO NAME";
    if (const std::string t = cell_of(entry, "Title", 0); is_set(t)) title = t;
    if (ISTable* assembly = tableFile->GetTablePtr(blockId, "Assembly")) {
        if (const std::string n = cell_of(assembly, "Name", 0); is_set(n)) title = n;
    }

    ISTable* contacts = usable_contacts(tableFile, blockId);
    std::string emails;
    const int contactRows = contacts->GetNumRows() > 1 ? 2 : 1;
    for (int row = 0; row < contactRows; ++row) {
        const std::string mail = cell_of(contacts, "Email_address", row);
        // The tracking system gets the addresses the mails go to, and no other text.
        if (is_set(mail) && !is_valid_mail_address(mail)) {
            jeq_log_message(1, "add_to_zemt(): contact address of row %d left out: not a valid address", row);
            continue;
        }
        if (is_set(mail)) emails += emails.empty() ? mail : "," + mail;
    }
    const std::string first = contact_name(contacts, 0);
    const std::string second = contactRows > 1 ? contact_name(contacts, 1) : "";

    const std::string script = tracking_script();
    // One record per value, "<name>=<value>" ended by a NUL byte (which no value holds): a
    // value is taken whole, whatever its length, and whatever it begins with or holds.
    std::string values;
    const auto add = [&values](const char* name, const std::string& value) {
        values.append(name).append(1, '=').append(value).append(1, '\0');
    };
    add(kTrackingOptions.depCode, depCode);
    add(kTrackingOptions.accession, accession);
    add(kTrackingOptions.restartId, restartId);
    if (!first.empty()) {
        add(kTrackingOptions.contact, first);
        if (!second.empty()) add(kTrackingOptions.secondContact, second);
    } else if (!second.empty()) {
        add(kTrackingOptions.contact, second);
    }
    if (!emails.empty()) add(kTrackingOptions.emails, emails);
    add(kTrackingOptions.release, release);
    add(kTrackingOptions.title, title);

    if (access(script.c_str(), R_OK) != 0)
        throw ArchiveStepError("the entry-tracking insert script is missing: " + script);
    run_required_program("the entry-tracking insert", kPython, {"-u", script, kValuesOnInput}, VELK_SESSION_PATH,
                         logName, &values);
}

int ask_tracking_holds(CifFileObj* tableFile, const char* blockId, const char* restartId, const char* logName)
{
    ISTable* entry = tableFile->GetTablePtr(blockId, "Entry");
    if (entry == nullptr || access(tracking_script().c_str(), R_OK) != 0) return -1;
    // Each value joined to its option's name, so that none can pass for an option.
    const std::vector<std::string> args = {"-u", tracking_script(), "--holds",
                                           std::string("--") + kTrackingOptions.depCode + "=" + tracked_code(entry),
                                           std::string("--") + kTrackingOptions.restartId + "=" + restartId};
    int status = -1;
    try {
        runcmd_appending(kPython, args, VELK_SESSION_PATH, logName, &status);
    } catch (const std::exception& e) {
        jeq_log_message(1, "The tracking system could not be asked for the deposit's row: %s", e.what());
        return -1;
    }
    return status;
}
