#!/usr/bin/perl
# Writes a spreadsheet with Spreadsheet::WriteExcel: a few sheets of numbers,
# strings and formulas; with ROWS, a sheet of that many rows of text.
#   make_workbook.pl OUT [ROWS]
use strict;
use warnings;
use Spreadsheet::WriteExcel;

my ($out, $rows) = @ARGV;
die "usage: make_workbook.pl OUT [ROWS]\n" unless defined $out;
my $book = Spreadsheet::WriteExcel->new($out) or die "cannot create $out\n";
$book->set_properties(title => 'Interchange', author => 'zeldoc tests');
my $sheet = $book->add_worksheet('Figures');
for my $r (0 .. 49) {
    $sheet->write($r, 0, "Row $r");
    $sheet->write($r, 1, $r * 1.5);
    $sheet->write_formula($r, 2, '=B' . ($r + 1) . '*2');
}
$book->add_worksheet('Empty');
if ($rows) {
    my $long = $book->add_worksheet('Long');
    for my $r (0 .. $rows - 1) {
        $long->write($r, $_, "cell $r/$_ " . ('x' x ($r % 17))) for 0 .. 7;
    }
}
$book->close() or die "cannot write $out\n";
