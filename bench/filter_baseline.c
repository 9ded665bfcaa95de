/* The least a filter can do for the same codes: read the input's digits and line ends and
 * write one code per character to standard output, through stdio. No item rules, no limits, no
 * checks: a yardstick only. It is linked as a C++ program is, with libstdc++, so that the
 * comparison counts the work and not the loading of the C++ library. */
#include "digit_pair_codes.h"

#include <stdio.h>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    FILE *in = fopen(argv[1], "r");
    if (!in)
        return 1;
    int previous = 'X';
    int c;
    while ((c = getc(in)) != EOF) {
        if (c == '\n' || c == '\r')
            continue;
        fputs(code(c, previous), stdout);
        putc('\n', stdout);
        previous = c;
    }
    fclose(in);
    return fflush(stdout) == 0 ? 0 : 1;
}
