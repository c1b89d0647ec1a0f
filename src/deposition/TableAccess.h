// Reading and changing the values of one column of one table in one data block of an
// open table file, addressed by names. Missing blocks, tables, columns, rows or matches
// never count as errors: the getters answer null and the setters change nothing.
//
// Ownership: returned texts are new[] copies the caller releases with delete[]; returned
// lists are new[] arrays of such texts (each released, then the array).
#pragma once

class CifFileObj;

char* get_attribute_value(CifFileObj* fobj, const char* blockId, const char* category,
                          const char* attribute);
char** get_attribute_values(CifFileObj* fobj, const char* blockId, const char* category,
                            const char* attribute, int* nValues);
char* get_attribute_value_where(CifFileObj* fobj, const char* blockId, const char* category,
                                const char* attributeA, const char* attributeB,
                                const char* valB);
char** get_attribute_values_where(CifFileObj* fobj, const char* blockId, const char* category,
                                  const char* attributeA, const char* attributeB,
                                  const char* valB, int* nValues);

// Sets column A to valA in every row whose column B holds valB, or appends one such row;
// a table lacking column A or B is left as it is.
void set_attribute_value_where(CifFileObj* fobj, const char* blockId, const char* category,
                               const char* attributeA, const char* valA,
                               const char* attributeB, const char* valB);
void update_attribute_value(CifFileObj* fobj, const char* blockId, const char* category,
                            const char* attribute, const char* value);
void update_attribute_values(CifFileObj* fobj, const char* blockId, const char* category,
                             const char* attribute, const char** values, int nValues);
void update_attribute_value_if_null(CifFileObj* fobj, const char* blockId, const char* category,
                                   const char* attribute, const char* value);
// As update_attribute_value, but the table is not handed back to the file.
void Xupdate_attribute_value(CifFileObj* fobj, const char* blockId, const char* category,
                             const char* attribute, const char* value);
int is_attribute_value_defined(CifFileObj* fobj, const char* blockId, const char* category,
                               const char* attribute);
void update_entry_ids(CifFileObj* fobj, const char* blockId, const char* id);

// Releases a list the getters returned (each text, then the array); null is fine.
void free_attribute_values(char** values, int nValues);
