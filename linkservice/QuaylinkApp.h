// The library's application object. It has no behaviour of its own: on Linux there is
// no class framework that needs one, and it is kept only as the library's anchor.
#pragma once

namespace quaylink {

class CQuaylinkApp {
public:
    CQuaylinkApp() = default;
};

} // namespace quaylink
