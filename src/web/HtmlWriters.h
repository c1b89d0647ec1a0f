// Writers of single pieces of an answer: the CGI header lines, frames and framesets,
// text blocks, tables, lists and forms. None escapes its arguments: callers pass
// outside values through WebEscape.h first. A null text is written as an empty one.
#pragma once

#include <cstdio>

// Header lines of the answer; each ends the header with its empty line.
void ht_put_content_type(FILE* out);
void ht_put_content_type_target(FILE* out, const char* target);
void ht_put_a_content_type(FILE* out, const char* type);
void ht_put_location(FILE* out, const char* url);
void ht_put_location_on_server(FILE* out, const char* path);     // server URL + path
void ht_put_location_jscript(FILE* out, const char* path);       // server URL + "/" + path
void ht_put_location_type_script(FILE* out, const char* script); // server URL + CGI path + script

// Page, frame and frameset structure.
void ht_put_title(FILE* out, const char* title);
void ht_put_title_w_local_jscripts(FILE* out, const char* title);
void ht_put_open_body(FILE* out);
void ht_put_open_body_with_attributes(FILE* out, const char* background, const char* visitedLink,
                                      const char* link, const char* activeLink);
void ht_put_close_body(FILE* out);
void ht_put_open_frameset(FILE* out, const char* rows, const char* cols);
void ht_put_close_frameset(FILE* out);
void ht_put_open_frame(FILE* out, const char* src, const char* name, int marginWidth,
                       int marginHeight, const char* scrolling, int resizable, int border);
void ht_print_error_message(FILE* out, const char* text);

// Text blocks.
void ht_put_open_center(FILE* out);
void ht_put_close_center(FILE* out);
void ht_put_open_table(FILE* out);
void ht_put_close_table(FILE* out);
void ht_put_open_row(FILE* out);
void ht_put_close_row(FILE* out);
void ht_put_table_column_data_lj(FILE* out, const char* text);
void ht_put_table_column_data_cj(FILE* out, const char* text);
void ht_put_table_column_header_lj(FILE* out, const char* text);
void ht_put_table_column_header_cj(FILE* out, const char* text);
void ht_put_open_unordered_list(FILE* out);
void ht_put_close_unordered_list(FILE* out);
void ht_put_open_definition_list(FILE* out);
void ht_put_close_definition_list(FILE* out);
void ht_put_open_preformat(FILE* out);
void ht_put_close_preformat(FILE* out);
void ht_put_line_break(FILE* out);
void ht_put_paragraph_break(FILE* out);
void ht_put_begin_font(FILE* out, int size);
void ht_put_end_font(FILE* out);
void ht_put_list_item(FILE* out, const char* text);
void ht_put_definition_item(FILE* out, const char* term, const char* definition);
void ht_put_text(FILE* out, const char* text);
void ht_put_centered_text(FILE* out, const char* text);
void ht_put_header1_text(FILE* out, const char* text);
void ht_put_labeled_text(FILE* out, const char* label, const char* text);
void ht_put_labeled_text_in_color(FILE* out, const char* label, const char* text,
                                  const char* colour);
void ht_put_centered_menu_text(FILE* out, const char* text);
void ht_put_anchor_with_label(FILE* out, const char* script, const char* label);
void ht_put_centered_menu_script_item(FILE* out, const char* script, const char* label);
void ht_put_centered_menu_file_item(FILE* out, const char* file, const char* label);
void ht_put_separator(FILE* out);

// Forms.
void ht_put_open_form(FILE* out, const char* script);
void ht_put_close_form(FILE* out);
void ht_put_hidden_form_item(FILE* out, const char* name, const char* value);
void ht_put_visible_form_item(FILE* out, const char* label, const char* name, int size);
void ht_put_visible_form_item_default(FILE* out, const char* label, const char* name, int size,
                                      const char* value);
void ht_put_pull_down_selection(FILE* out, const char* label, const char* name,
                                const char* const* options, int count);
// Option i is options[order[i]]; an order index outside the list is skipped.
void ht_put_pull_down_ordered_selection(FILE* out, const char* label, const char* name,
                                        const char* const* options, const int* order, int count);
void ht_put_scrolled_selection(FILE* out, const char* label, const char* name,
                               const char* const* options, int count, int visibleRows);
void ht_put_submit_form(FILE* out, const char* label);
void ht_put_submit_reset_form(FILE* out, const char* submitLabel, const char* resetLabel);
void ht_put_submit_reset_form_fancy(FILE* out, const char* submitLabel, const char* resetLabel);
