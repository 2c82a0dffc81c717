// Seeds of the format fuzz targets: a small AMF document of two volumes, a
// zipped copy, a VRML97 scene touching every walked node type, and a dental
// case description in UTF-16.
#include "FuzzInput.h"

#include <cstdlib>
#include <string>

// Writes the starting inputs for the fuzz targets into the folder named by the first argument,
// each built from literal text in memory. The zipped copy is the exception: it needs a file on
// disk first and an external zip command. Exits 1 without a folder or when zipping fails, in which
// case the later seeds are not written.
int main(int argc, char** argv) {
    if (argc < 2)
        return 1;
    // Made absolute because the shell command below changes directory before zip opens its output
    // path.
    const std::filesystem::path out = std::filesystem::absolute(argv[1]);
    // Both volumes index the same four vertices of a tetrahedron, two faces each. Only the first
    // has a material id, so parts with and without a material are both covered.
    const std::string amf =
        "<?xml version=\"1.0\"?><amf unit=\"inch\"><object id=\"1\"><mesh><vertices>"
        "<vertex><coordinates><x>0</x><y>0</y><z>0</z></coordinates></vertex>"
        "<vertex><coordinates><x>1</x><y>0</y><z>0</z></coordinates></vertex>"
        "<vertex><coordinates><x>0</x><y>1</y><z>0</z></coordinates></vertex>"
        "<vertex><coordinates><x>0</x><y>0</y><z>1</z></coordinates></vertex></vertices>"
        "<volume materialid=\"2\"><triangle><v1>0</v1><v2>2</v2><v3>1</v3></triangle>"
        "<triangle><v1>0</v1><v2>1</v2><v3>3</v3></triangle></volume>"
        "<volume><triangle><v1>0</v1><v2>3</v2><v3>2</v3></triangle>"
        "<triangle><v1>1</v1><v2>2</v2><v3>3</v3></triangle></volume></mesh></object>"
        "<material id=\"2\"><metadata type=\"name\">Red</metadata></material></amf>\n";
    varno_fuzz::WriteSeed(out, "amf", amf.data(), amf.size());
    const std::string folder = (varno_fuzz::ProcessFolder() / "seed").string();
    std::filesystem::create_directories(folder);
    varno_fuzz::WriteSeed(folder, "input.amf", amf.data(), amf.size());
    const std::string zip = "cd '" + folder + "' && zip -q '" + (out / "amf.zip").string() +
                            "' input.amf >/dev/null 2>&1";
    if (std::system(zip.c_str()) != 0)
        return 1;
    // The face is a concave L: a fan from its first point would start with (2,1), (1,1), (1,2),
    // which lies in the notch outside the L. The negative x scale mirrors the shape, which
    // reverses its winding.
    const std::string vrml =
        "#VRML V2.0 utf8\nPROTO P [ exposedField MFNode children [] ] { Group { children IS "
        "children } }\nDEF T Transform { translation 1 2 3 rotation 0 1 0 0.5 center 1 0 0 "
        "scale -1 2 1 scaleOrientation 1 0 0 0.3 children [\n"
        " Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry "
        "IndexedFaceSet { convex FALSE ccw FALSE coord Coordinate { point [ 2 1 0, 1 1 0, 1 2 0, "
        "0 2 0, 0 0 0, 2 0 0 ] } coordIndex [ 0 1 2 3 4 5 -1 ] } }\n"
        " Switch { whichChoice 0 choice Shape { geometry Sphere { radius 2 } } }\n"
        " LOD { level [ Shape { geometry Cone { } } ] } P { children Shape { geometry Cylinder { } "
        "} }\n Shape { geometry Box { size 1 2 3 } } Inline { url \"x.wrl\" }\n"
        " Script { eventIn SFBool b field SFString s \"q\" } ] }\nROUTE T.a TO T.b\n";
    varno_fuzz::WriteSeed(out, "wrl", vrml.data(), vrml.size());
    const std::string xml =
        "<?xml version=\"1.0\"?><DentalCase><File extension=\"sxd\"/><Encryptions><Encryption>"
        "<Key>TEST</Key></Encryption></Encryptions><Payloads><Payload><Mesh><FileName>crown"
        "</FileName><Filetype>stl</Filetype><MeshCryptInfo><Encryption>x</Encryption>"
        "<Compression>y</Compression><SizeInBytes>4</SizeInBytes></MeshCryptInfo></Mesh>"
        "</Payload></Payloads></DentalCase>";
    std::string utf16 = "\xFF\xFE";
    // Appending a zero high byte is valid UTF-16LE only while the text stays ASCII: '<' becomes 3C
    // 00.
    for (char c : xml) {
        utf16 += c;
        utf16 += '\0';
    }
    varno_fuzz::WriteSeed(out, "dental", utf16.data(), utf16.size());
    return 0;
}
