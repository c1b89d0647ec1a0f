// The site's bound of outside programs set for a test's own runs and put back when the guard
// goes, whether the test passes or fails midway: a bound left at one second would stop the
// programs of every later test.
#pragma once

#include "VelkGlobals.h"

namespace bounded_test {

class SiteBound {
public:
    explicit SiteBound(int seconds) : kept_(VELK_CONVERTER_TIME_LIMIT) { VELK_CONVERTER_TIME_LIMIT = seconds; }
    ~SiteBound() { VELK_CONVERTER_TIME_LIMIT = kept_; }
    SiteBound(const SiteBound&) = delete;
    SiteBound& operator=(const SiteBound&) = delete;

private:
    int kept_;
};

} // namespace bounded_test
