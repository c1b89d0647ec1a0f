// Behaviour every syntax-tree node shares: links, positions, generic searches, the
// unlink/remove protocol and the registry that keeps peer links from dangling.
#include "ASTnode.h"

#include "ChildLists.h"

#include <cctype>
#include <cstdint>
#include <unordered_map>

// Supplies the links, positions and searches shared by the tree's nodes, with empty answers as
// defaults for derived classes to override. setPeer mirrors each peer link in one process-wide
// index, from which the destructor finds and clears the links aimed at a dying node. Removal goes
// from removeMe to the parent's removeChild, which detaches the node through unlinkChild before
// deleting it. Searches return a new list that the caller must delete, though not the nodes in it.
const std::string ASTemptyString;

namespace {

// Who points at whom: target -> every node whose peer link names the target. A destroyed node
// clears exactly the links that point at it, so no peer link outlives its target.
using PeerIndex = std::unordered_multimap<const ASTnode*, ASTnode*>;

PeerIndex& inboundPeers() {
    // Never destroyed: nodes with static storage may still unlink themselves at exit.
    static PeerIndex& index = *new PeerIndex;
    return index;
}

// A pair is stored at most once, because setPeer returns early when the link is unchanged. One
// erase is therefore enough, and the return keeps the loop off the erased iterator.
void forgetInbound(const ASTnode* target, const ASTnode* source) {
    auto range = inboundPeers().equal_range(target);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == source) {
            inboundPeers().erase(it);
            return;
        }
    }
}

ASTnode* const deadMarker = reinterpret_cast<ASTnode*>(static_cast<uintptr_t>(0xDEADFACEu));

} // namespace

// Length decides only when the shared part is equal: "abc" against "ABCD" gives -1, "abd" against
// "ABCD" gives 1.
int strCmpInsensitive(const std::string& st1, const std::string& st2) {
    size_t lesserLen = st1.size() < st2.size() ? st1.size() : st2.size();
    for (size_t i = 0; i < lesserLen; ++i) {
        int a = std::tolower(static_cast<signed char>(st1[i]));
        int b = std::tolower(static_cast<signed char>(st2[i]));
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (st1.size() < st2.size())
        return -1;
    if (st1.size() > st2.size())
        return 1;
    return 0;
}

// ---- ASTnode ----

ASTnode::ASTnode(const ASTnode& copyFromMe) : peer(nullptr), parent(nullptr), bitFields{} {
    // Inside this base constructor the virtual setters reach ASTnode's empty versions, so a class
    // with its own position word must call copyFrom from its own constructor body, as BlockNode
    // does.
    copyFrom(copyFromMe);
}

void ASTnode::copyFrom(const ASTnode& copyFromMe) {
    parent = copyFromMe.parent;
    setPeer(copyFromMe.peer);
    bitFields.isDeleting = copyFromMe.bitFields.isDeleting;
    bitFields.isCache = 0;
    setLineNum(copyFromMe.getLineNum());
    setColNum(copyFromMe.getColNum());
}

ASTnode::~ASTnode() {
    bitFields.isDeleting = 1;
    // The flag is not cleared when links go away, so it may be stale; it only spares nodes that
    // were never a target the index lookup.
    if (bitFields.peerTarget) {
        auto range = inboundPeers().equal_range(this);
        for (auto it = range.first; it != range.second; ++it)
            it->second->peer = nullptr;
        inboundPeers().erase(range.first, range.second);
    }
    if (peer)
        forgetInbound(peer, this);
    bitFields.isDeleting = 0;
    peer = deadMarker;
    parent = deadMarker;
}

void ASTnode::setPeer(const ASTnode* to_this) {
    if (peer == to_this)
        return;
    // The old entry must go before peer changes, or the old target's destructor would still write
    // to this node.
    if (peer)
        forgetInbound(peer, this);
    peer = const_cast<ASTnode*>(to_this);
    if (peer) {
        peer->bitFields.peerTarget = 1;
        inboundPeers().emplace(peer, this);
    }
}

void ASTnode::linkPeers(ASTnode* a, ASTnode* b) {
    a->setPeer(b);
    b->setPeer(a);
}

ASTnode::ASTtype ASTnode::myType() const {
    return ASTNODE;
}

bool ASTnode::getDeleteStatus() const {
    return bitFields.isDeleting;
}

ASTnode* ASTnode::myParent() const {
    return parent;
}

void ASTnode::setParent(const ASTnode* p) {
    parent = const_cast<ASTnode*>(p);
    if (p && getLineNum() < 0) {
        setLineNum(p->getLineNum());
        setColNum(p->getColNum());
    }
}

bool ASTnode::isOfType(ASTtype t) const {
    return NotVirtualIsOfType(t);
}

bool ASTnode::getIsCache() const {
    return bitFields.isCache;
}

void ASTnode::setIsCache(bool isIt) {
    bitFields.isCache = isIt ? 1 : 0;
}

void ASTnode::takeHits(List<ASTnode*>* into, List<ASTnode*>* hits) {
    vorrant_detail::appendHits(into, hits);
}

List<ASTnode*>* ASTnode::searchByTag(const std::string&) {
    return new List<ASTnode*>;
}

// The char forms only build strings, so tag must not be null; overriding the string form changes
// both.
List<ASTnode*>* ASTnode::searchByTag(const char* tag) {
    return searchByTag(std::string(tag));
}

List<ASTnode*>* ASTnode::searchByTagValue(const std::string&, const std::string&) {
    return new List<ASTnode*>;
}

List<ASTnode*>* ASTnode::searchByTagValue(const std::string& tag, const char* value) {
    return searchByTagValue(tag, std::string(value));
}

List<ASTnode*>* ASTnode::searchByTagValue(const char* tag, const std::string& value) {
    return searchByTagValue(std::string(tag), value);
}

List<ASTnode*>* ASTnode::searchByTagValue(const char* tag, const char* value) {
    return searchByTagValue(std::string(tag), std::string(value));
}

List<ASTnode*>* ASTnode::searchForType(ASTtype type, int) {
    auto* result = new List<ASTnode*>;
    if (isOfType(type))
        result->AddToEnd(this);
    return result;
}

// Replaces each hit by its nearest ancestor-or-self of the type, dropping hits that have none.
List<ASTnode*>* ASTnode::typeSearchOverHits(ASTtype type, List<ASTnode*>* hits) {
    // Takes ownership of `hits`. Duplicates are not filtered: two values in one row, searched for
    // LOOPROWNODE, add that row twice.
    auto* result = new List<ASTnode*>;
    result->reserve(hits->size());
    for (ASTnode* hit : *hits) {
        for (ASTnode* n = hit; n; n = n->myParent()) {
            if (n->isOfType(type)) {
                result->AddToEnd(n);
                break;
            }
        }
    }
    delete hits;
    return result;
}

List<ASTnode*>* ASTnode::searchForTypeByTag(ASTtype type, const std::string& tag) {
    return typeSearchOverHits(type, searchByTag(tag));
}

List<ASTnode*>* ASTnode::searchForTypeByTag(ASTtype type, const char* tag) {
    return searchForTypeByTag(type, std::string(tag));
}

List<ASTnode*>* ASTnode::searchForTypeByTagValue(ASTtype type, const std::string& tag,
                                                 const std::string& value) {
    return typeSearchOverHits(type, searchByTagValue(tag, value));
}

List<ASTnode*>* ASTnode::searchForTypeByTagValue(ASTtype type, const std::string& tag,
                                                 const char* value) {
    return searchForTypeByTagValue(type, tag, std::string(value));
}

List<ASTnode*>* ASTnode::searchForTypeByTagValue(ASTtype type, const char* tag,
                                                 const std::string& value) {
    return searchForTypeByTagValue(type, std::string(tag), value);
}

List<ASTnode*>* ASTnode::searchForTypeByTagValue(ASTtype type, const char* tag, const char* value) {
    return searchForTypeByTagValue(type, std::string(tag), std::string(value));
}

bool ASTnode::removeChild(ASTnode* child) {
    if (!unlinkChild(child))
        return false;
    // `this` may be gone now (a row that lost its last value deletes itself); use only `child`.
    if (child && !child->getDeleteStatus())
        delete child;
    return true;
}

// With no children to detach, the answer is false, which makes removeChild delete nothing.
bool ASTnode::unlinkChild(ASTnode*) {
    return false;
}

bool ASTnode::removeMe() {
    if (!parent)
        return false;
    // On success this node may already be deleted, so nothing here or in the caller may touch it
    // afterwards.
    return myParent()->removeChild(this);
}

bool ASTnode::unlinkMe() {
    if (!parent)
        return false;
    // A dying parent may be walking its child list, as destroyChildren does, and erasing from it
    // now would break that loop. The call counts as done and the parent stays untouched.
    if (parent->getDeleteStatus())
        return true;
    return myParent()->unlinkChild(this);
}

ASTnode* ASTnode::myParallelCopy() {
    return peer;
}

// Climbs until an ancestor stores its own position; -1 when none does.
int ASTnode::getLineNum() const {
    return parent ? parent->getLineNum() : -1;
}

void ASTnode::setLineNum(int) {}

int ASTnode::getColNum() const {
    return parent ? parent->getColNum() : -1;
}

void ASTnode::setColNum(int) {}

const std::string& ASTnode::getPreComment() {
    return ASTemptyString;
}

void ASTnode::setPreComment(const std::string&) {}
