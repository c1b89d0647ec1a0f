// The answer held in memory until the request's work is stored.
#include "HeldPage.h"

#include <cstdlib>

HeldPage::HeldPage() : stream_(open_memstream(&text_, &size_)) {}

HeldPage::~HeldPage()
{
    if (stream_ != nullptr) std::fclose(stream_);
    std::free(text_);
}

void HeldPage::release(bool send)
{
    if (stream_ == nullptr) return;
    std::fclose(stream_);
    stream_ = nullptr;
    if (send) std::fwrite(text_, 1, size_, stdout);
}
