// Source archive resolution: argument 1 gives SourceDir and VolumeBase.
#pragma once

namespace dvx {

// Sets SourceDir and VolumeBase from argument 1; ends the run when a name
// beginning with "*" finds no first volume.
void ResolveSource();

}  // namespace dvx
