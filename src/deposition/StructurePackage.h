// The package a deposition hands to the protein structure archive: the uploads under
// archive names, the PDBx file with the coordinates merged in and three information files.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

class CifFileObj;

// Assembles the package in packageDir (a path prefix: every output is packageDir +
// dovyNum + a suffix) from the interface file nmrifFile, the uploads of the session and the
// PDBx file pdbxFile; qarnNum is the data bank's number. Upload names that are not single
// plain file names are refused. Progress goes to log.
void create_dovy_cvs(const std::string& nmrifFile, const char* packageDir, const char* dovyNum,
                     const char* qarnNum, const char* pdbxFile, std::ostream& log);

// Puts the uploaded CIF coordinates (atom_site) into the PDBx file outfile: 0; -1 the upload
// has not exactly one data block; -2 its block has no atom_site; -3 the PDBx file has not
// exactly one data block.
int merge_cif_coords(const char* uplfile, const char* outfile, std::ostream& log);

// Puts the coordinate records of an uploaded PDB file into the PDBx file outfile as
// pdbx_original_pdb_coordinates.coord_section: 0; -1 the upload cannot be opened; -2 the
// PDBx file has not exactly one data block.
int merge_pdb_coords(const char* uplfile, const char* outfile, std::ostream& log);

// The ligand-image file; image_files holds (uploaded name, package file name) pairs. 0; -1
// no Image_file_name column; -2 the file cannot be opened.
int create_image_info(CifFileObj* fobj, const char* packageDir, const char* dovyNum,
                      const std::vector<std::pair<std::string, std::string>>& image_files,
                      std::ostream& log);

// The file naming the archive entry this one replaces. 0; -1 no Replace_QOX_accession_code
// column; -2 the file cannot be opened.
int create_update_info(CifFileObj* fobj, const char* packageDir, const char* dovyNum,
                       std::ostream& log);

// The file of database links of the entities. 0; -1 a required column is missing; -2 the
// file cannot be opened.
int create_database_info(CifFileObj* fobj, const char* packageDir, const char* dovyNum,
                         std::ostream& log);
