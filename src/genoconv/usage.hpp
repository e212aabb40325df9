/*
 * Holds the command's whole help text as a single compile-time string constant, so a source file
 * that includes it needs no separate definition to link and no set-up at run time. The text also
 * states in words the conversion rules that the readers and the marker matching carry out, so a
 * change to how calls are counted, scaled, skipped or matched has to be made in both places.
 */
#ifndef TARN_GENOCONV_USAGE_HPP
#define TARN_GENOCONV_USAGE_HPP

// Printed byte for byte by --help; scripts and users compare it, so edit with care.

namespace tarn
{
    // The raw literal keeps every character up to the closing )tarn_usage", so quotes and
    // parentheses need no escaping, but indentation, trailing blanks and anything written as a
    // comment inside would be printed. USAGE follows the opening parenthesis directly because a
    // line break there would become an empty first line; the closing delimiter on its own line
    // gives the text its final newline. As an example of the scaling described under GL or PL, PL
    // values 10,0,20 become log10 values -1, 0, -2; the largest is subtracted, which leaves 0.1, 1
    // and 0.01 in the three blocks.
    inline constexpr const char* genoconv_usage = R"tarn_usage(USAGE
  genoconv [options] <input> <g-matrix>

ARGUMENTS
  input                         the path to the genotypes to convert: a PLINK
                                binary fileset (its .bed, .bim or .fam file,
                                or the prefix they share), a VCF or BCF file
                                (.vcf, .vcf.gz, .vcf.bgz, .bcf), or a beagle
                                genotype-likelihood file (.beagle,
                                .beagle.gz); other names need --format
  g-matrix                      the path of the genotype matrix to write; the
                                extension chooses the kind, .dgm (discrete
                                genotype matrix) or .lgm (likelihood genotype
                                matrix)

OPTIONS
  --format,-f                   indicates the next argument is the format of
                                the input: plink, vcf or beagle; without it,
                                the format follows from the input's name
  --help,-h                     shows this help message and exits
  --likelihoods,-l              indicates the next argument is the VCF field
                                that holds the genotype likelihoods, GL or PL;
                                without it, GL is used when the file has it
                                and PL otherwise; only for VCF or BCF input
                                written as .lgm
  --reference,-r                indicates the next argument is a marker list
                                (such as the .markers file of another
                                conversion) to convert against: the result
                                holds its markers in its order, counting its
                                allele, so that an F estimated on that data
                                can be applied to this one (see below)
  --version,-v                  shows the version and exits

DESCRIPTION
  The program reads genotypes one marker at a time and writes them as the
  genotype matrix that lemfit, actfit and mvgfit read: one row per individual
  and one column per marker, in the order of the input.

  [Inputs and Outputs]

  PLINK .bed/.bim/.fam (SNP-major mode) -> .dgm
     Each cell counts the copies of allele A1 (column 5 of the .bim);
     missing calls are 3.
  VCF/BCF GT -> .dgm
     Each cell counts the copies of the ALT allele; missing calls are 3.
  VCF/BCF GL or PL -> .lgm
     The three blocks hold the likelihoods of 0, 1 and 2 copies of the ALT
     allele, scaled so that the likeliest genotype has likelihood 1; a
     missing call gets 1, 1, 1, which carries no information.
  beagle genotype likelihoods -> .lgm
     The three blocks hold the file's values for allele1/allele1,
     allele1/allele2 and allele2/allele2, that is 0, 1 and 2 copies of
     allele2.

  Sites with more than one ALT allele and sites without one are skipped, and
  so are markers at which every call is missing (every individual's three
  likelihoods equal, for .lgm). Calls that are not diploid are written as
  missing. Standard error shows how many individuals and markers were read
  and written and what was skipped.

  Beside the matrix, with its extension replaced, the program writes
  <name>.markers, one line per written marker with its id, chromosome,
  position and counted allele separated by tabs, and <name>.individuals, one
  individual id per line in row order.

  With --reference, markers are matched by id (by chromosome and position
  when the id is '.'). A marker counted on the other allele is flipped (2
  copies become 0, and the first and last likelihood blocks swap); one that
  the input lacks, or whose alleles do not include the reference's, is
  written as missing; input markers that the reference lacks are left out.
  Standard error shows how many of each there were.

  Every file appears under its name only when the whole conversion has
  succeeded; after a failure, files of those names are left as they were.

EXAMPLES
  $ genoconv examples/hapmap3/hapmap3.bed hapmap3.dgm
  individuals: 219
  markers read: 3295
  skipped, multi-allelic: 0
  skipped, no alternate allele: 0
  skipped, every call missing: 0
  non-diploid calls set to missing: 0
  calls with all likelihoods 0 set to missing: 0
  markers written: 3295
  wrote 'hapmap3.dgm', 'hapmap3.markers' and 'hapmap3.individuals'

  $ genoconv --likelihoods PL calls.vcf.gz calls.lgm
  $ genoconv --reference ref.markers other.bed other.dgm

BUGS
  Report problems to the tarn developers at
  <tarn-dev@lists.tarn-project.org>.

Copyright (c) 2026 the tarn developers
)tarn_usage";
}

#endif
