// Inputs and every byte of stdout they must produce, shared by the in-memory and the binary tests.
#pragma once

namespace {

struct ExactCase {
  const char* input;
  const char* out;
};

// Well-formed inputs and every byte they must produce.
const ExactCase kExactCases[] = {
    {"0", "0 \n1 0\n1\n0 "},
    {"1 5", "5 0 \n1 0\n1 5\n1\n0 5 "},
    {"3 1 2 3", "6 3 4 1 5 2 3 0 \n1 0\n1 1\n1 2\n2 3\n1 4\n1 5\n1 6\n1\n0 1 2 4 5 6 "},
    {"2 -1 1", "0 -1 1 0 \n1 -1\n2 0\n1 1\n1\n-1 1 "},
    {"2 0 0", "0 0 0 0 \n4 0\n4\n0 "},
    // The reference count follows the greatest sum, not the most frequent one.
    {"3 2 2 4", "8 4 6 2 6 2 4 0 \n1 0\n2 2\n2 4\n2 6\n1 8\n1\n0 8 "},
    {"3 5 0 0", "5 5 5 5 0 0 0 0 \n4 0\n4 5\n4\n0 5 "},
    // The first sum wraps; the greatest is taken in signed order.
    {"2 2147483647 1",
     "-2147483648 2147483647 1 0 \n1 -2147483648\n1 0\n1 1\n1 2147483647\n1\n"
     "-2147483648 0 1 2147483647 "},
    {"1 -2147483648", "-2147483648 0 \n1 -2147483648\n1 0\n1\n-2147483648 0 "},
    {"2 -2147483648 -2147483648",
     "0 -2147483648 -2147483648 0 \n2 -2147483648\n2 0\n2\n-2147483648 0 "},
    // Layout over lines does not matter, a sign is part of the number, and what follows the last
    // value is never read.
    {"\n3\n1\n2\n3\n", "6 3 4 1 5 2 3 0 \n1 0\n1 1\n1 2\n2 3\n1 4\n1 5\n1 6\n1\n0 1 2 4 5 6 "},
    {" \t+3 +1 2\t\t3 ", "6 3 4 1 5 2 3 0 \n1 0\n1 1\n1 2\n2 3\n1 4\n1 5\n1 6\n1\n0 1 2 4 5 6 "},
    {"1 5 garbage 99999999999", "5 0 \n1 0\n1 5\n1\n0 5 "},
    {"1 5x", "5 0 \n1 0\n1 5\n1\n0 5 "},
};

}  // namespace
