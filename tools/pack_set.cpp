// The set writer behind dvxpack (filled in by the packer).
namespace dvx {}
