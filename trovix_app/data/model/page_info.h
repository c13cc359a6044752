#pragma once

// The paging answer of a list source: the page to ask for next and whether the answered page
// was the last one.
struct PageInfo
{
    int nextPage = 0;
    bool last = false;

    bool operator==(const PageInfo &) const = default;
};
