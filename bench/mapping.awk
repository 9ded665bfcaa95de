# A one-pass awk script that maps the characters of its input to their codes, without a work
# file: the comparison's lower bar.
BEGIN {
    code["1", "0"] = "010"; code["2", "0"] = "110"
    code["0", "1"] = "001"; code["1", "1"] = "000"; code["2", "1"] = "011"
    code["0", "2"] = "101"; code["1", "2"] = "100"; code["2", "2"] = "111"
    previous = "X"
}
{
    n = split($0, characters, "")
    for (i = 1; i <= n; i++) {
        c = characters[i]
        print (((c, previous) in code) ? code[c, previous] : "X") > "Varomel.txt"
        previous = c
    }
}
END { close("Varomel.txt"); print "  Converted text saved in Varomel.txt   " }
