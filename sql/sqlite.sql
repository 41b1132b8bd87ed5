CREATE TABLE IF NOT EXISTS EnrollData (
    Id INTEGER PRIMARY KEY AUTOINCREMENT,
    Name VARCHAR(6),
    Sex VARCHAR(2),
    IDCard VARCHAR(50),
    Photo BLOB,
    College VARCHAR(20),
    Major VARCHAR(20),
    Grade VARCHAR(10),
    Phone VARCHAR(50),
    ExamRoom INTEGER,
    ExamChair INTEGER,
    ExamNumber VARCHAR(50),
    ExamTime VARCHAR(50),
    ExamYear VARCHAR(10)
);
