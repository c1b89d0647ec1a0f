// The coordinate and constraints files among a session's uploads: what the upload chain checks,
// removes, gates and records for them beside what it does for every upload.
#pragma once
#include <string>

class CifFileObj;
class ISTable;
class UploadFolderChanges;

// The upload categories of the session's one coordinate file and one constraints file.
inline constexpr char kCoordinateCategory[] = "Coordinate File";
inline constexpr char kConstraintsCategory[] = "Constraints File";

bool is_coordinate_category(const char* fCat);

// True, after the red "Zero-byte upload" paragraph for the depositor, when a constraints upload
// (the received file `upload`, stored as `base`) holds no byte.
bool refused_empty_constraints(const char* dirName, const char* fCat, const std::string& upload,
                               const std::string& base);

// The precheck of a coordinate file in the syntax "pdb" or "cif", run on the received file
// unless suppressed; false after the refusal text for the depositor. Other files pass.
bool coordinate_precheck_passes(const char* dirName, const char* fCat, const std::string& syntax,
                                const std::string& upload, const std::string& base, bool suppressPrecheck);

// Takes out of the upload folder the coordinate file that Deposited_data_files names, unless it
// is the file `base` itself or its Upload_data row is frozen: set aside through `changes`, it
// goes once the table file holds the new one. False when it cannot be set aside.
bool remove_previous_coordinates(CifFileObj* fobj, const char* dirName, const std::string& base,
                                 UploadFolderChanges& changes);

// The shift-versus-coordinate gate for a converted coordinate file (`pdbx`, its PDBx form):
// true when the comparer reports errors, after the stored file `base` has been copied into
// "rejected_upload" beside the upload folder (made with mode 0755 when missing).
bool coordinate_gate_rejects(const char* dirName, const std::string& base, const std::string& pdbx,
                             ISTable* uploads);

// The name and syntax of a recorded coordinate or constraints file in Deposited_data_files;
// other categories change nothing.
void record_deposited_file(CifFileObj* fobj, const char* fCat, const std::string& base, const std::string& syntax);
