// Heading nodes: construction and copies. A heading does not take itself out of its block or
// save frame when destroyed; its owner clears its reference first.
#include "HeadingNode.h"

HeadingNode::HeadingNode(const std::string& text) : myHeading(text) {}

HeadingNode::HeadingNode(HeadingNode& N) : ASTnode(), ASTnodeWithPosBits() {
    copyFrom(N, false);
}

HeadingNode::HeadingNode(bool link, HeadingNode& N) : ASTnode(), ASTnodeWithPosBits() {
    copyFrom(N, link);
}

HeadingNode::~HeadingNode() = default;

bool HeadingNode::copyFrom(HeadingNode& fromThis, bool linkWith) {
    ASTnode::copyFrom(fromThis);
    myHeading = fromThis.myHeading;
    if (linkWith)
        linkPeers(this, &fromThis);
    return true;
}
