// The scene's point lights, handed by the engine to every lit material as a list of lamps:
// `lamps` holds two vectors per lamp, its position with 1 / range², then its linear colour
// times its intensity in candela; `lampCount` says how many are in use.
//
// The renderer's own point lights would put every lit surface on per-pixel light lists,
// and a software rasteriser runs the shadow and contact-shadow code of those lists for each
// light at each pixel, although point lights cast no shadows here. This loop gives the same
// physically based light: the inverse-square falloff with its smooth end at the range,
// Lambert diffuse and GGX specular with Smith visibility and Schlick's Fresnel.
float3 lampLight(float3 baseColor, float metallic, float perceptualRoughness) {
    const float INV_PI = 0.31830988618;
    float3 diffuse = baseColor * (1.0 - metallic) * INV_PI;
    float3 f0 = float3(0.04 * (1.0 - metallic)) + baseColor * metallic;
    float f90 = saturate(dot(f0, float3(16.5)));
    float rough = clamp(perceptualRoughness, 0.045, 1.0);
    float a = rough * rough;
    float a2 = a * a;
    float3 position = getWorldPosition() + getWorldOffset();
    float NoV = max(dot(shading_normal, shading_view), 1e-4);
    float viewTerm = sqrt((NoV - a2 * NoV) * NoV + a2);
    int count = int(materialParams.lampCount);
    float3 sum = float3(0.0);
    for (int i = 0; i < 12; i++) {
        if (i >= count) break;
        float4 place = materialParams.lamps[2 * i];
        float4 light = materialParams.lamps[2 * i + 1];
        float3 toward = place.xyz - position;
        float d2 = dot(toward, toward);
        float reach = d2 * place.w;
        float window = saturate(1.0 - reach * reach);
        float falloff = window * window / max(d2, 1e-4);
        float3 l = toward * inversesqrt(max(d2, 1e-8));
        float NoL = saturate(dot(shading_normal, l));
        float3 h = normalize(shading_view + l);
        float NoH = saturate(dot(shading_normal, h));
        float LoH = saturate(dot(l, h));
        float k = a / (1.0 - NoH * NoH + NoH * a * NoH * a);
        float D = k * k * INV_PI;
        float V = 0.5 / (NoL * viewTerm + NoV * sqrt((NoL - a2 * NoL) * NoL + a2));
        float edge = 1.0 - LoH;
        float edge2 = edge * edge;
        float3 F = f0 + (float3(f90) - f0) * (edge2 * edge2 * edge);
        sum += (diffuse + F * (D * V)) * light.rgb * (falloff * NoL);
    }
    return sum * getExposure();
}
