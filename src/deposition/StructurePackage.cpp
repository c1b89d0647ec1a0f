// Assembling the package for the structure archive: archive names for the uploads, the
// coordinate merge into the PDBx file and the small tab-separated and CIF information files.
#include "StructurePackage.h"

#include <dirent.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string_view>

#include "ArchiveShiftFile.h"
#include "CifFileObj.h"
#include "CvsArchive.h"
#include "FileNavigator.h"
#include "ISTable.h"
#include "TableCells.h"
#include "UploadFolderChanges.h"
#include "VelkGlobals.h"
#include "jeq_misclib.h"

namespace {

// Record names whose lines make up the coordinate section of a PDB file.
constexpr const char* kCoordinateRecords[] = {
    "HELIX", "SHEET", "TURN", "SSBOND", "LINK", "HYBRID", "SLTBRG", "SITE",
    "MODEL", "ENDMDL", "TER", "ATOM", "HETATM", "SIGATM", "ANISOU", "SIGUIJ",
};

// An upload is named by the depositor's session data: only a single file name inside the
// upload folder may be packaged.
bool is_plain_file_name(std::string_view name) {
    // The name is appended to the upload path, so a slash or ".." would lead out of the folder and
    // "." would name the folder itself. A zero byte would cut the path short when it is passed on
    // as a C string.
    return !name.empty() && name != "." && name != ".." &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// The absent text stands in only for a missing column. A cell that exists but is empty comes back
// as it is, so callers that need a placeholder there must add it themselves.
std::string cell(ISTable* t, const char* column, int row, const char* absent) {
    const int col = t->GetColumnIndex(column);
    return col < 0 ? std::string(absent) : cell_text(t, col, row);
}

// From the last "." of the path on, when that dot lies in the file name.
std::string extension_of(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot in a folder name must not count: "up.d/model" gives "", while "up.d/model.pdb" gives
    // ".pdb" and "a.tar.gz" gives ".gz".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot);
}

std::string after_last_slash(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a CIF file into a create-mode table file that is never written; the parse log is
// not examined.
std::unique_ptr<CifFileObj> load(const std::string& cif, const std::string& work) {
    auto file = std::make_unique<CifFileObj>(work.c_str(), WRITE_MODE, 140, "?", 0, 0);
    char* diags = nullptr;
    file->Read(cif.c_str(), diags);
    // The parse log is freed here when Read leaves one; delete[] on a null pointer does nothing.
    delete[] diags;
    return file;
}

// The PDBx file loaded for a merge, or null (with the log line) when it has not exactly
// one data block.
std::unique_ptr<CifFileObj> load_pdbx(const char* outfile, std::ostream& log) {
    std::unique_ptr<CifFileObj> pdbx = load(outfile, std::string(outfile) + ".odb");
    // The merges write into the first block, so with no block there would be no target and with
    // two the choice would be a guess.
    if (pdbx->GetNumBlocks() != 1) {
        log << pdbx->GetNumBlocks() << " data blocks in deposit file " << outfile << "\n";
        return nullptr;
    }
    return pdbx;
}

std::string first_block(CifFileObj& f) {
    // The returned name is treated as an array the caller owns, so the smart pointer frees it
    // after the text is copied; a null name becomes an empty string.
    std::unique_ptr<char[]> name(f.GetBlockName(0));
    return name ? name.get() : "";
}

// Closes the output file on every road out of the writers below.
struct InfoFile {
    std::ofstream out;
    bool open(const std::string& path, std::ostream& log) {
        out.open(path, std::ios::trunc);
        if (!out) log << "Error opening " << path << " for writing!\n";
        // Callers turn false into their own return code -2; the reason is already in the log by
        // then.
        return static_cast<bool>(out);
    }
};

void remove_work_files(const char* packageDir) {
    const std::string dir = packageDir;
    // An empty directory name means the current one. The handle closes itself on every return, and
    // a folder that cannot be opened is left alone.
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.empty() ? "." : dir.c_str()), closedir);
    if (!d) return;
    const std::string_view ending = ".erase_this_file";
    while (dirent* e = readdir(d.get())) {
        const std::string_view name = e->d_name;
        // The length is tested before the substr because the sizes are unsigned: a 5-character
        // name minus the 16 of the ending would wrap round to a huge offset. "x.erase_this_file"
        // is removed, but the bare ".erase_this_file" starts with a dot and stays.
        if (name.empty() || name[0] == '.' || name.size() < ending.size() ||
            name.substr(name.size() - ending.size()) != ending)
            continue;
        // A slash is added only where it is missing: "pkg" and "pkg/" both give "pkg/name", and an
        // empty directory gives the bare name.
        const std::string path = dir.empty() || dir.back() == '/' ? dir + std::string(name)
                                                                  : dir + "/" + std::string(name);
        unlink(path.c_str());
    }
}

// Counters and targets of one packaging run.
struct Package {
    // Borrowed from create_dovy_cvs, which owns the table file and outlives this struct's use of
    // it.
    CifFileObj* fobj = nullptr;
    // The two parts are joined without a separator, so the directory must end in a slash: "out/"
    // and "123" give "out/123", while "out" would give "out123" beside the folder.
    std::string base;   // package directory + processing number
    std::string upload; // the session's upload folder
    const char* qarnNum = nullptr;
    const char* pdbxFile = nullptr;
    int constraints = 0;
    int images = 0;
    // Pairs of uploaded name and packaged name, filled by package_image and later used by
    // create_image_info to translate the names in the ligand table.
    std::vector<std::pair<std::string, std::string>> imageFiles;
};

void package_coordinates(Package& p, ISTable* uploads, int row, const std::string& upload,
                         std::ostream& log) {
    const std::string syntax = cell(uploads, "Data_file_syntax", row, "");
    std::string target = p.base + "-coords-deposited";
    log << "Upload file " << upload << " syntax: " << syntax << " copy to " << target << "\n";
    // Only "pdb" and "cif" are merged and given an extension; any other syntax is just copied
    // under the bare target name. The merge result is not consulted, so the upload is packaged
    // even when its coordinates could not be merged.
    if (syntax == "pdb") {
        merge_pdb_coords(upload.c_str(), p.pdbxFile, log);
        target += ".pdb";
    } else if (syntax == "cif") {
        merge_cif_coords(upload.c_str(), p.pdbxFile, log);
        target += ".cif";
    }
    copy_file(upload.c_str(), target.c_str(), log);
}

void package_constraints(Package& p, const std::string& upload, std::ostream& log) {
    // The first file has no number and the later ones count from 1: "-constr-deposited.str", then
    // "-constr-deposited1.str". The counter must therefore rise after each file, or the next one
    // with the same extension would take its name.
    const std::string target = p.base + "-constr-deposited" +
                               (p.constraints > 0 ? std::to_string(p.constraints) : "") +
                               extension_of(upload);
    log << " Upload file " << upload << ", copy to " << target << "\n";
    copy_file(upload.c_str(), target.c_str(), log);
    ++p.constraints;
}

void package_image(Package& p, const std::string& name, const std::string& upload,
                   std::ostream& log) {
    // Images follow the same scheme with a dash: for base "out/123" the first is "out/123.png" and
    // the second "out/123-1.png".
    const std::string target =
        p.base + (p.images > 0 ? "-" + std::to_string(p.images) : "") + extension_of(upload);
    // Only the file name is kept, without the package directory, because this text goes into the
    // ligand information file.
    p.imageFiles.emplace_back(name, after_last_slash(target));
    log << "Upload file " << upload << ", copy to " << target << ", pair: " << name << ", "
        << after_last_slash(target) << "\n";
    copy_file(upload.c_str(), target.c_str(), log);
    ++p.images;
}

void package_shifts(Package& p, const std::string& name, const std::string& upload,
                    std::ostream& log) {
    // Two files come from one upload: the prefixed checked copy feeds the deposited shifts, and
    // the depositor's own file is kept as the original. All shift uploads share the one deposited
    // target, while each original carries its upload name so that they stay apart.
    const std::string checked = p.upload + std::string(kCheckedCopyPrefix) + name;
    const std::string shiftTarget = p.base + "-shifts-deposited.cif";
    const std::string original = p.base + "-shifts-original." + name;
    log << " Upload file " << checked << ", copy to " << shiftTarget << "\n";
    log << " Oriig Upload file " << upload << ", copy to " << original << "\n";
    append_shift_file(p.fobj, p.qarnNum, checked.c_str(), shiftTarget.c_str(), log);
    copy_file(upload.c_str(), original.c_str(), log);
}

} // namespace

// Loads the session file, packages each row of Upload_data by its category, then writes the merged
// PDBx file and the three information files. Without that table or one of its three needed columns
// it returns before anything is packaged. The PDBx file given by the caller is itself rewritten by
// the coordinate merges.
void create_dovy_cvs(const std::string& nmrifFile, const char* packageDir, const char* dovyNum,
                     const char* qarnNum, const char* pdbxFile, std::ostream& log) {
    const std::string work = nmrifFile + ".odb";
    std::unique_ptr<CifFileObj> fobj = load(nmrifFile, work);
    log << "Done reading " << nmrifFile << " into " << work << "\n";

    ISTable* uploads = fobj->GetTablePtr("Upload_data");
    if (uploads == nullptr) {
        log << "create_dovy_cvs(): No _Upload_data table in input file!\n";
        return;
    }
    const int nameCol = uploads->GetColumnIndex("Data_file_name");
    const int categoryCol = uploads->GetColumnIndex("Data_file_Sf_category");
    // The syntax column is checked here although its index is not kept: package_coordinates looks
    // it up by name, and only for coordinate files.
    if (nameCol < 0 || categoryCol < 0 || uploads->GetColumnIndex("Data_file_syntax") < 0) {
        log << "create_dovy_cvs(): Missing columns in _Upload_data table!\n";
        return;
    }

    Package p;
    p.fobj = fobj.get();
    p.base = std::string(packageDir) + dovyNum;
    p.upload = std::string(VELK_SESSION_PATH) + "upload/";
    p.qarnNum = qarnNum;
    p.pdbxFile = pdbxFile;
    const std::vector<int> rows = live_rows(uploads);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int row = rows[i];
        log << "ITERATING OVER UPLOADED DATA TABLE: DOING PASS " << i + 1 << " OF "
            << rows.size() << ".\n";
        const std::string name = cell_text(uploads, nameCol, row);
        if (is_null_value(name)) continue;
        const std::string category = cell_text(uploads, categoryCol, row);
        log << "found category " << category << " for " << name << " file in data\n";
        // A refused name costs only its own row; the remaining uploads are still packaged.
        if (!is_plain_file_name(name)) {
            log << "Refused upload file name " << name << "\n";
            jeq_log_message(1, "create_dovy_cvs: refused upload file name %s", name.c_str());
            continue;
        }
        const std::string upload = p.upload + name;
        if (category == "Coordinate File") package_coordinates(p, uploads, row, upload, log);
        else if (category == "Constraints File") package_constraints(p, upload, log);
        else if (category == "Image") package_image(p, name, upload, log);
        else if (category.find("hemical shifts") != std::string::npos)
            package_shifts(p, name, upload, log);
    }

    remove_work_files(packageDir);
    // This copy must follow the loop, because package_coordinates changes pdbxFile in place; taken
    // earlier, it would lack the merged coordinates.
    copy_file(pdbxFile, (p.base + "-deposited.cif").c_str(), log);
    // Also after the loop, since the image pairs are complete only then.
    create_image_info(fobj.get(), packageDir, dovyNum, p.imageFiles, log);
    create_update_info(fobj.get(), packageDir, dovyNum, log);
    create_database_info(fobj.get(), packageDir, dovyNum, log);
    fobj->CloseFile(TblFileObj::DONT_MAKE_BIN, 0);
}

// Puts the upload's atom_site table into the single block of outfile and writes that file back in
// place. Returns -1 when the upload has not exactly one block, -2 when it has no atom_site and -3
// when outfile has not exactly one block; in these cases outfile is not written.
int merge_cif_coords(const char* uplfile, const char* outfile, std::ostream& log) {
    std::unique_ptr<CifFileObj> upl = load(uplfile, std::string(uplfile) + ".odb");
    if (upl->GetNumBlocks() != 1) {
        log << upl->GetNumBlocks() << " data blocks in upload file " << uplfile << "\n";
        return -1;
    }
    ISTable* atoms = upl->GetTablePtr(first_block(*upl).c_str(), "atom_site");
    if (atoms == nullptr) {
        log << "No atom_site table in upload file " << uplfile << "\n";
        return -2;
    }
    std::unique_ptr<CifFileObj> pdbx = load_pdbx(outfile, log);
    if (!pdbx) return -3;
    // The table found belongs to the upload's file object, which goes away on return, so the PDBx
    // file is given a copy of its own.
    auto copy = std::make_unique<ISTable>("atom_site");
    copy->Copy(atoms);
    copy->Rename("atom_site");
    // Ownership passes over only when the write succeeds; otherwise the smart pointer still frees
    // the copy.
    if (pdbx->WriteTable(copy.get(), first_block(*pdbx).c_str(), "atom_site") >= 0)
        copy.release();
    pdbx->Write(outfile, 0, 0);
    return 0;
}

// Keeps the coordinate lines of a PDB upload as plain text, in their order, and stores them in
// outfile as one table cell instead of parsing them into atoms. Returns -1 when the upload cannot
// be opened and -2 when outfile has not exactly one block, both before outfile is written.
int merge_pdb_coords(const char* uplfile, const char* outfile, std::ostream& log) {
    std::ifstream in(uplfile);
    if (!in) {
        log << "Cannot open upload file " << uplfile << "\n";
        return -1;
    }
    std::string kept;
    std::string line;
    while (std::getline(in, line)) {
        for (const char* record : kCoordinateRecords) {
            // Compares only the start of the line: "ATOM      1  N" is kept and "REMARK" dropped.
            // A line shorter than the record name cannot match, and the break keeps a line from
            // being added twice.
            if (line.compare(0, std::strlen(record), record) == 0) {
                kept += line;
                kept += '\n';
                break;
            }
        }
    }
    if (in.bad()) jeq_log_message(1, "Error reading %s", uplfile);

    std::unique_ptr<CifFileObj> pdbx = load_pdbx(outfile, log);
    if (!pdbx) return -2;
    auto table = std::make_unique<ISTable>("pdbx_original_pdb_coordinates");
    // The column must exist before the row goes in; the row then holds one value for this one
    // column, the whole section with its line breaks.
    table->AddColumn("coord_section");
    ReVarCifArray<CifString> values;
    values.Add(CifString(kept.c_str()));
    table->InsertRow(values, 0);
    if (pdbx->WriteTable(table.get(), first_block(*pdbx).c_str(),
                         "pdbx_original_pdb_coordinates") >= 0)
        table.release();
    pdbx->Write(outfile, 0, 0);
    return 0;
}

int create_image_info(CifFileObj* fobj, const char* packageDir, const char* dovyNum,
                      const std::vector<std::pair<std::string, std::string>>& image_files,
                      std::ostream& log) {
    ISTable* comps = fobj->GetTablePtr("Chem_comp");
    // No table means nothing to report and counts as success, unlike a table without the needed
    // column, which gives -1.
    if (comps == nullptr) return 0;
    const int imageCol = comps->GetColumnIndex("Image_file_name");
    if (imageCol < 0) {
        log << "create_image_info(): Missing filename column in _Chem_comp table!\n";
        return -1;
    }
    const std::string path = std::string(packageDir) + dovyNum + "-ligand-info.txt";
    InfoFile file;
    for (int row : live_rows(comps)) {
        const std::string image = cell_text(comps, imageCol, row);
        if (is_null_value(image) || image == "not applicable") continue;
        // The file is opened at the first row that names an image, so no file with only a heading
        // is made when there is none.
        if (!file.out.is_open()) {
            if (!file.open(path, log)) return -2;
            file.out << "file_name\tfile_format\tligand_name\tQOX_code\tQARN_ID\n";
        }
        // The dot stays when the named image was not among the packaged uploads. Names must match
        // exactly, and the first pair wins when one name was uploaded twice.
        std::string packaged = ".";
        for (const auto& [uploaded, name] : image_files)
            if (uploaded == image) {
                packaged = name;
                break;
            }
        file.out << packaged << '\t' << cell(comps, "Image_file_format", row, ".") << '\t'
                 << cell(comps, "Name", row, ".") << '\t' << cell(comps, "QOX_code", row, ".")
                 << '\t' << cell(comps, "Sf_framecode", row, ".") << "\t\n";
    }
    return 0;
}

// Writes a small CIF file only when the entry replaces an earlier accession code; no table, no
// live row or a null code returns 0 without a file.
int create_update_info(CifFileObj* fobj, const char* packageDir, const char* dovyNum,
                       std::ostream& log) {
    ISTable* entry = fobj->GetTablePtr("Entry");
    if (entry == nullptr) return 0;
    if (entry->GetColumnIndex("Replace_QOX_accession_code") < 0) {
        log << "create_update_info(): Missing filename column in _Entry table!\n";
        return -1;
    }
    const std::vector<int> rows = live_rows(entry);
    if (rows.empty()) return 0;
    // Only the first live row of Entry is read, here and for the details.
    const std::string code = cell(entry, "Replace_QOX_accession_code", rows.front(), "");
    if (is_null_value(code)) return 0;
    const std::string path = std::string(packageDir) + dovyNum + "-update-info.str";
    InfoFile file;
    if (!file.open(path, log)) return -2;
    const std::string details = cell(entry, "QOX_update_details", rows.front(), ".");
    file.out << "data_" << dovyNum << "_update_info\n#\n_Entry.Replace_QOX_accession_code    "
             << code << "\n_Entry.QOX_update_details";
    if (is_null_value(details)) file.out << "    .\n";
    else file.out << "\n;\n" << details << "\n;\n";
    return 0;
}

int create_database_info(CifFileObj* fobj, const char* packageDir, const char* dovyNum,
                         std::ostream& log) {
    ISTable* links = fobj->GetTablePtr("Entity_db_link");
    if (links == nullptr) return 0;
    const int entityCol = links->GetColumnIndex("Entity_ID");
    const int dbCol = links->GetColumnIndex("Database_code");
    const int accessionCol = links->GetColumnIndex("Accession_code");
    if (entityCol < 0 || dbCol < 0 || accessionCol < 0) {
        log << "create_database_info(): Missing columns in _Entity_db_link table!\n";
        return -1;
    }
    const std::string path = std::string(packageDir) + dovyNum + "-database-info.txt";
    InfoFile file;
    for (int row : live_rows(links)) {
        const std::string entity = cell_text(links, entityCol, row);
        const std::string db = cell_text(links, dbCol, row);
        const std::string accession = cell_text(links, accessionCol, row);
        // A link is listed only when entity, database and accession are all given. The test comes
        // before the file is opened, so a table of incomplete rows makes no file.
        if (is_null_value(entity) || is_null_value(db) || is_null_value(accession)) continue;
        if (!file.out.is_open()) {
            if (!file.open(path, log)) return -2;
            file.out << "entity_id\tdb_code\taccession_code\trelation_type\tentry_ID\n";
        }
        std::string relation = cell(links, "Entry_relation_type", row, ".");
        // cell gives the dot only for a missing column; an existing but empty cell needs it set
        // here, or the tab-separated field would be blank.
        if (relation.empty()) relation = ".";
        file.out << entity << '\t' << db << '\t' << accession << '\t' << relation << '\t'
                 << dovyNum << "\n";
    }
    return 0;
}
