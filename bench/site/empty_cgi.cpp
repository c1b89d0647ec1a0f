// A CGI program that does nothing but answer: what one request costs the web server and the
// machine before any work of the site's programs, the ceiling the site load is measured against.
#include <cstdio>

int main()
{
    std::fputs("Content-Type: text/plain\r\n\r\nempty answer\n", stdout);
    return 0;
}
