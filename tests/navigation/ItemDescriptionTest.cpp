// The item-description page: the description's layout kept in HTML, and the program as a
// CGI process on the demonstration site's dictionary and view.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "ItemDescription.h"
#include "NavigationSite.h"

namespace {

// Collects what the function prints to a stream in a string, using a POSIX memory stream.
std::string described(const char* text)
{
    char* buffer = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&buffer, &size);
    put_item_description_text(out, text);
    // The buffer and its size are only sure to be up to date after a flush or close, so the string
    // is built after this.
    std::fclose(out);
    // Taking the size rather than stopping at the first zero byte keeps a stray one in the result,
    // where the comparison fails on it.
    std::string result(buffer, size);
    // The stream allocates the buffer with malloc, and closing the stream leaves it to the caller.
    std::free(buffer);
    return result;
}

TEST(ItemDescriptionText, KeepsLineBreaksAndLeadingBlanks)
{
    struct Case {
        const char* text;
        const char* html;
    };
    // Each blank that starts a line becomes &nbsp; and each line feed gets a <br> before it, while
    // blanks inside a line stay as they are. Tags in the text pass through unescaped.
    const Case cases[] = {
        {"a\n  b", "a<br>\n&nbsp;&nbsp;b"},
        {"one two  three", "one two  three"},
        {"  x y\n\n z <i>k</i>\n", "&nbsp;&nbsp;x y<br>\n<br>\n&nbsp;z <i>k</i><br>\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(described(c.text), c.html) << c.text;
}

const std::string kHead = "Content-type: text/html\nWindow-target: other\n\n<HTML>\n"
                          "<BODY BGCOLOR=\"#ffffff\" TEXT=\"#000000\" LINK=\"#000000\" VLINK=\"#000000\">\n";
const std::string kTail = "</BODY>\n</HTML>\n";
const std::string kApology = "<br><br><H4>Sorry, a description of this item is not available...</h4>\n";

// The name goes in as given, so a case with markup must pass it already escaped.
std::string heading(const std::string& name)
{
    return "<font face=\"helvetica, arial\">Description of &nbsp</font><font color=\"#900000\">" + name +
           "</font>: \n";
}

TEST(Fennory, AnswersFromTheSessionsDictionaryAndView)
{
    ASSERT_SITE_LAID_OUT();
    nav_test::make_session();
    struct Case {
        const char* name;
        std::string query;
        std::string body;
    };
    // An item the view knows is headed by the view's name, with the dictionary name on a line of
    // its own. One it does not know is headed by the item name alone, and one without a
    // description gets the apology too. Without an item there is no heading at all.
    const Case cases[] = {
        {"view name and dictionary name", "itemid=_Contact_person.Given_name",
         heading("Given name") + "(Dictionary item _Contact_person.Given_name)<br>\nGiven name."},
        {"extended description only", "itemid=_Entry.Type",
         heading("Type of the entry") + "(Dictionary item _Entry.Type)<br>\nKind of the molecular system of the entry."},
        {"item the view does not know", "itemid=_Entry.experimental_method",
         heading("_Entry.experimental_method") +
             "<br>\nKind of experiment; its lower-case name sorts after every capital."},
        {"no item", "", kApology},
        {"item unknown everywhere, with markup", "itemid=_X.%3Cscript%3Ealert('a')%3C/script%3E",
         heading("_X.&lt;script&gt;alert(&#39;a&#39;)&lt;/script&gt;") + "<br>\n" + kApology},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For the case without an item the query string begins with "&", so the program also meets
        // an empty parameter.
        const auto r = nav_test::run_cgi("fennory", c.query + "&" + nav_test::ufid_query());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kHead + c.body + kTail);
        EXPECT_EQ(r.out.find('\0'), std::string::npos);
    }
}

} // namespace
