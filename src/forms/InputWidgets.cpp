// The input controls of a group form (first cut: declarations only).
#include "InputWidgets.h"

void write_input_item_value(std::string&, const char*, const char*, int, const CifString&,
                            const char* const*, int, const char*, bool, bool, const char*, bool) {}
void write_input_item_value(FILE*, const char*, const char*, int, const CifString&,
                            const char* const*, int, const char*, bool, bool, const char*, bool) {}
void write_input_enum_item_value(std::string&, const char*, const char*, int, const CifString&,
                                 const char*, const char* const*, int, int, bool, bool,
                                 const char*, bool) {}
void write_input_enum_item_value(FILE*, const char*, const char*, int, const CifString&,
                                 const char*, const char* const*, int, int, bool, bool,
                                 const char*, bool) {}
void show_enumeration_tie_choices(std::string&, const char* const*, int, const char*, const char*,
                                  const char*) {}
void show_enumeration_tie_choices(FILE*, const char* const*, int, const char*, const char*,
                                  const char*) {}
std::vector<std::string> comma_list_to_array(const char*) { return {}; }
std::string filter_form_chars_1(const char*) { return "?"; }
std::string get_table_attribute_name(const char* viewName) { return viewName ? viewName : ""; }
void underscores_to_spaces(CifString&) {}
int tabIndexFromName(const char*) {
    static int counter = 0;
    return ++counter + 1000;
}
