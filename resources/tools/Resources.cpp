// The pictures of resources/pictures.list, compiled into the programs under :/pictures/.
// This unit only gives the library a body; the pictures come from Qt's resource compiler.
namespace omx_resources_anchor {
int Anchor() {
    return 0;
}
} // namespace omx_resources_anchor
