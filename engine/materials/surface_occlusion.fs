// A surface's own ambient occlusion as the lit materials hand it to Filament. Where a surface
// receives shadows, Filament also darkens the direct light at grazing angles by
// 1 / sqrt(1 - occlusion): infinite where nothing occludes. The software rasteriser's
// reciprocal square root of 0 is not a number, and that shadows every light on the surface;
// just under 1 the factor stays finite and the light is the same.
float surfaceOcclusion(float ao) {
    return min(ao, 0.999);
}
